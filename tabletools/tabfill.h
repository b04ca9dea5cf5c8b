// Tabfill, the import tool: "Tabfill table" adds every line of the data file
// table.QED to the existing table as a new record, showing its progress on
// one console row, and deletes the data file once every line is stored.

#ifndef TABLETOOLS_TABFILL_H_
#define TABLETOOLS_TABFILL_H_

#include <string_view>

namespace gophertab {

class ToolContext;

// The command line after the name, as the usage line shows it.
inline constexpr std::string_view kTabfillArguments = "[-c] table";

// Exit codes, each with its closing line written by the exit handling.
inline constexpr int kTabfillDone = 0;           // "Terminated successfully"
inline constexpr int kTabfillNoDataFile = 1;     // "<fname>.QED not found"
inline constexpr int kTabfillNoTable = 2;        // "no such Table"
inline constexpr int kTabfillIllegalFormat = 3;  // "illegal format in QED-file"
inline constexpr int kTabfillDataFileKept = 4;   // "... QED-file kept"

// Runs the tool on context.Args()[0], the table name as typed (used
// unchanged for the table and the data file; shown in capitals). With
// Args()[0] "-c", on Args()[1] and its CSV file table.CSV instead
// (CsvRecordSource: a header naming the table's fields, else
// kTabfillIllegalFormat before anything is stored), with "CSV" for "QED"
// in the closing lines; everything below holds for it as well.
//
// Each line becomes one record; a line whose key is in the table already is
// refused as " exists" and counts as stored. The data file is deleted only
// when every line was stored whole or refused that way, and only after the
// table's changes are saved durably (SaveTable). Otherwise (the table could
// not be opened, a value or a record was refused, the save failed) the file
// stays, the tool writes how many lines were not stored and ends with
// kTabfillDataFileKept. A line that the engine refuses a value of is not
// stored at all. A number outside the signed 32-bit range ends the tool at
// once with kTabfillIllegalFormat, the file kept. A stop signal is noticed
// between lines; the records stored so far are saved, the file kept.
// A data file that another program holds open (FileSystem::TakeWriteLease)
// is never deleted: the tool writes "NAME.QED is held open by another
// program" and ends with kTabfillDataFileKept, storing nothing of it where
// the table has no key.
//
// The status row: on a terminal it shows exactly what the tool writes there
// (7 blanks and " records" at the start, the line counter in 5 columns for
// each stored line, 7 blanks and " exists" for each refused one, each write
// from column 1 over what stands there, always at the row taken at the
// start), repainted at most every 50 ms and in its final state at the end.
// On any other console only its final state is written, as a line of its
// own.
void RunTabfill(ToolContext& context);

}  // namespace gophertab

#endif  // TABLETOOLS_TABFILL_H_
