/*
 * Hands the shared tool runner the help text, the engine loader and RunSeekwell, and returns its
 * result as the exit code of the process. The help is put together first, because the port limits
 * in it come from constants shared with the rest of the program. No search logic lives here: a
 * change to what the tool does needs only its wording brought into step here.
 */
#include <string>

#include "common/engine/engine.h"
#include "common/menu_line.h"
#include "common/platform/terminal.h"
#include "common/tool_about.h"
#include "common/tool_main.h"
#include "search/seekwell.h"

namespace {

constexpr const char* kDescription =
    "Searches the field of the table (the file table.DB) for what: the\n"
    "words, joined by single blanks; a '*' ends the words and asks for a\n"
    "prefix search. Writes RESULTS.PDX, a one-entry Gopher menu, and\n"
    "RESULTS.TXT, the matching records, beside its own program file (or in\n"
    "SEEKWELL_DIR), one search at a time (lock file .RESULTS.LCK there).\n"
    "\n"
    "Seekwell -i table field what, the visitor's search:\n"
    "  -i         search as a visitor means the words: case and accents\n"
    "             ignored (Muller finds Müller), a '*' lists every value\n"
    "             that begins with the words, a date as the listing shows\n"
    "             it (05 May 1979), 1979-05-05, 19790505 or its day number;\n"
    "             \"illegal date\" in RESULTS.TXT when the words are none\n";

// The environment part is joined at run time from kHighestPort and kDefaultPort, so the help
// follows those constants. The exit codes have to match what RunSeekwell returns: a missing table
// or field ends with 0, while a text search without a match ends with kSeekwellStopExitCode. The
// designated initializers must stay in the order in which the members are declared.
std::string SeekwellHelp() {
  using namespace gophertab;
  return HelpText({
      .name = "Seekwell",
      .arguments = kSeekwellArguments,
      .description = kDescription,
      .environment =
          "Environment:\n"
          "  MYIP       host of the line in RESULTS.PDX (empty when unset or\n"
          "             holding a control character)\n"
          "  MYPORT     its port, 1 to " +
          std::to_string(kHighestPort) + " (" + std::string(kDefaultPort) +
          " when unset or not a port)\n"
          "  SEEKWELL_DIR  directory of RESULTS.PDX, RESULTS.TXT and the lock\n"
          "             file instead of the program's (a relative one from\n"
          "             the current directory; empty is as unset)\n",
      .exit_codes =
          {{0,
            "search done, also after \"no such table\", \"is not a table\",\n"
            "\"no such field\", \"illegal number\" and \"illegal date\" (in\n"
            "RESULTS.TXT)"},
           {kSeekwellStopExitCode,
            "fewer than two arguments (usage line in RESULTS.TXT), or a\n"
            "\"PDOX:\" stop: an engine failure, or a text search that\n"
            "found nothing (\"PDOX:89\")"}},
      .failed_operation = "a file or console operation failed",
  });
}

}  // namespace

int main(int argc, char** argv) {
  // Kept in a named local so that the text lives until RunToolMain returns.
  const std::string help = SeekwellHelp();
  return gophertab::RunToolMain(
      argc, argv, {"Seekwell", help},
      gophertab::ConsoleBinding::kTerminalElseStandardError,
      &gophertab::LoadEngine, gophertab::RunSeekwell);
}
