// Tabdump, the export tool: "Tabdump table" writes the table out as its
// schema file (table.QSL) and its data file (table.QED), which Tabform and
// Tabfill read back; "Tabdump -c table" writes it as table.CSV instead (a
// header of the field names, then one CSV record per record, csv_records.h),
// which Tabform -c and Tabfill -c read back. It reads the table and changes
// nothing in it.

#ifndef TABLETOOLS_TABDUMP_H_
#define TABLETOOLS_TABDUMP_H_

#include <string_view>

namespace gophertab {

class ToolContext;

// The command line after the name, as the usage line shows it.
inline constexpr std::string_view kTabdumpArguments = "[-c] table";

// Exit codes. Tabdump writes no closing line.
inline constexpr int kTabdumpDone = 0;
// "no such table: " or " ist keine Tabelle": the table is missing or cannot
// be read.
inline constexpr int kTabdumpNoTable = 1;
// An engine operation failed ("Engine error: " or " PDOX:").
inline constexpr int kTabdumpEngineError = 2;

// Runs the tool on context.Args()[0] (the empty name when there is none),
// or on Args()[1] when Args()[0] is "-c", used unchanged for the engine,
// the file names and the console lines.
//
// Each file is written under a temporary name beside its final one and
// renamed into place when complete, so that an existing file of the name is
// replaced only by a complete export and stays as it was otherwise. The data
// file is on disk when the tool ends with kTabdumpDone. The
// schema file is in place before the data file is begun. The records are
// written in the engine's order (key order for a keyed table). A stop
// signal is noticed between records; the data file is then not replaced.
void RunTabdump(ToolContext& context);

}  // namespace gophertab

#endif  // TABLETOOLS_TABDUMP_H_
