/*
 * Entry point of the Tabfill command. It builds the help text from a fixed description and the
 * exit codes named in tabfill.h, then hands that text, the command line and two functions,
 * LoadEngine and RunTabfill, to RunToolMain. No table or data file is touched here, and what
 * RunToolMain returns becomes the exit status of the process.
 */
#include <string>

#include "common/engine/engine.h"
#include "common/platform/terminal.h"
#include "common/tool_about.h"
#include "common/tool_main.h"
#include "tabletools/tabfill.h"

namespace {

// The adjacent literals join into one string, so each line has to carry its own \n; without it two
// lines of help would run together. The wording repeats rules that the import code applies, so a
// change to the accepted formats or to when the data file is deleted has to be made here too.
constexpr const char* kDescription =
    "Adds the records of the data file table.QED to the table (the file\n"
    "table.DB), one line per record: a value for each field in field\n"
    "order, separated by commas, as in\n"
    "  \"Berg\",41\n"
    "A text is in double quotes (and holds none), a number (N, $, S) is\n"
    "whole digits with '-' in front when negative, a date (D) is its day\n"
    "number (1 is 1 January of the year 1), and \"\" is a blank field of\n"
    "any type. Deletes the data file once the table is saved and every\n"
    "line was stored or refused as existing (a key already stored).\n"
    "\n"
    "  -c  add the records of table.CSV instead (RFC 4180, as a spreadsheet\n"
    "      writes it): its header line names every field of the table once,\n"
    "      in any order (else nothing is stored: exit 3); each value as it\n"
    "      stands for an A field, a number with its decimals for N and $\n"
    "      (12.50), a whole number for S, 1979-05-05 or 19790505 for D, an\n"
    "      empty value a blank field. A record refused is shown with its\n"
    "      line number; the rest is as for table.QED.\n";

std::string TabfillHelp() {
  using namespace gophertab;
  // Designated initializers must follow the order in which the fields are declared. The exit codes
  // are given by constant, so a renumbering in tabfill.h reaches the help by itself, while a new
  // code needs its own entry.
  return HelpText({
      .name = "Tabfill",
      .arguments = kTabfillArguments,
      .description = kDescription,
      .environment =
          "Environment:\n"
          "  TMPDIR  where records wait, sorted, when the data file's keys\n"
          "          are out of order and its records outgrow the memory\n"
          "          kept for them (default /tmp); the file is unlinked as\n"
          "          it is made\n",
      .exit_codes =
          {{kTabfillDone,
            "every line stored or refused as existing; data file deleted"},
           {kTabfillNoDataFile,
            "no argument, or no data file (CSV file with -c)"},
           {kTabfillNoTable, "no such table"},
           {kTabfillIllegalFormat,
            "a number too large (illegal format); with -c a header that\n"
            "does not name the fields, or a file that is not CSV; data\n"
            "file kept"},
           {kTabfillDataFileKept, "some lines not stored; data file kept"}},
      .failed_operation = "a file or console operation failed",
  });
}

}  // namespace

int main(int argc, char** argv) {
  // A named local, so the text lives until RunToolMain has returned.
  const std::string help = TabfillHelp();
  return gophertab::RunToolMain(
      argc, argv, {"Tabfill", help},
      gophertab::ConsoleBinding::kTerminalElseStandardError,
      &gophertab::LoadEngine, gophertab::RunTabfill);
}
