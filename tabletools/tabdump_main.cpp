/*
 * Entry point of the Tabdump program: it assembles the help text and hands it, with the command
 * line, the engine loader and RunTabdump, to RunToolMain, whose result becomes the process's exit
 * status.
 */
#include <string>

#include "common/engine/engine.h"
#include "common/platform/terminal.h"
#include "common/tool_about.h"
#include "common/tool_main.h"
#include "tabletools/tabdump.h"

namespace {

// Adjacent literals join with nothing between them, so a line of the help ends only at "\n": the
// piece ending in "A25 field and " runs on into "AGE". The formats are described by hand here, so
// a change to the export's output needs a matching edit.
constexpr const char* kDescription =
    "Writes the table (the file table.DB) out as its schema file table.QSL\n"
    "and its data file table.QED, replacing files of those names. The\n"
    "schema file has \"NAME\",\"C\",25,0 for an A25 field and "
    "\"AGE\",\"N\",8,0\n"
    "for every other one; the data file has each record's values in the\n"
    "form Tabfill reads, but a date as its eight digits (19930124). Tabform\n"
    "and Tabfill rebuild the table from them, with every field that is not\n"
    "A as N. The table is not changed.\n"
    "\n"
    "  -c  write table.CSV instead (RFC 4180, for a spreadsheet): a header\n"
    "      of the field names, then a record per record, each value as the\n"
    "      table's view reads it: a text quoted where it holds a quote, a\n"
    "      comma or a line end, a number with its decimals (12.5), a date\n"
    "      as 1993-01-24, a blank field empty. Tabform -c and Tabfill -c\n"
    "      read it back.\n";

std::string TabdumpHelp() {
  using namespace gophertab;
  // Designated initializers must stay in the order in which the struct declares its members. The
  // codes come from tabdump.h, so the help shows the same 0, 1 and 2 that RunTabdump ends with.
  return HelpText({
      .name = "Tabdump",
      .arguments = kTabdumpArguments,
      .description = kDescription,
      .environment = "Environment: none.\n",
      .exit_codes = {{kTabdumpDone, "complete export"},
                     {kTabdumpNoTable,
                      "the table is missing or is not a table"},
                     {kTabdumpEngineError,
                      "an engine failure while reading the table"}},
      .failed_operation = "a file or console operation failed",
  });
}

}  // namespace

int main(int argc, char** argv) {
  // A named local, so the text outlives the whole RunToolMain call.
  const std::string help = TabdumpHelp();
  return gophertab::RunToolMain(
      argc, argv, {"Tabdump", help},
      gophertab::ConsoleBinding::kTerminalElseStandardError,
      &gophertab::LoadEngine, gophertab::RunTabdump);
}
