// Tabform: creates a new, empty table from its schema file, with a primary
// key made of its first fields.
//
// Command line: table [keycount]. The schema file is table + ".QSL"; the
// table name is used exactly as typed, and shown in capitals only in the
// line "creating Table: ". keycount (1 when not given) is the number of
// leading fields that form the key; a text that is not a number gives 0, a
// table without key.
//
// Exit codes and the closing lines of the exit handling:
//   0  "Terminated successfully": the table was made, or more key fields
//      were asked for than the schema has ("cannot index ", no table)
//   1  "<fname>.QSL not found": no argument, or no readable schema file
//   2  "Table already exists"
//   3  "Table not created": keycount outside -32768..32767, more than 255
//      field lines, or the engine refused the table or its key; a table
//      made on the way is removed again.
// The engine's failures are reported as " PDOX:" lines.

#ifndef TABLETOOLS_TABFORM_H_
#define TABLETOOLS_TABFORM_H_

#include <string_view>

namespace gophertab {

class ToolContext;

// The command line after the name, as the usage line shows it.
inline constexpr std::string_view kTabformArguments = "[-c] table [keycount]";
// The key field count when none is given.
inline constexpr int kTabformDefaultKeyCount = 1;

// Exit codes, each with its closing line written by the exit handling.
inline constexpr int kTabformNoSchemaFile = 1;  // "<fname>.QSL not found"
inline constexpr int kTabformTableExists = 2;   // "Table already exists"
inline constexpr int kTabformNotCreated = 3;    // "Table not created"

// The whole tool, run by RunTool; it ends by returning (exit code 0) or by
// StopTool.
void RunTabform(ToolContext& context);

}  // namespace gophertab

#endif  // TABLETOOLS_TABFORM_H_
