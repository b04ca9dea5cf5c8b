#include "common/engine/engine.h"
#include "common/platform/terminal.h"
#include "common/tool_about.h"
#include "common/tool_main.h"
#include "search/seekwell.h"

namespace {

constexpr gophertab::ToolAbout kAbout = {
    "Seekwell",
    "usage: Seekwell table field word...\n"
    "       Seekwell --help | --version\n"
    "\n"
    "Searches the field of the table (the file table.DB) for the words,\n"
    "joined by single blanks; a '*' ends the words and asks for a prefix\n"
    "search. Writes RESULTS.PDX, a one-entry Gopher menu, and RESULTS.TXT,\n"
    "the matching records, beside its own program file (or in SEEKWELL_DIR),\n"
    "one search at a time (lock file .RESULTS.LCK there).\n"
    "\n"
    "Options (alone on the command line):\n"
    "  --help     show this help\n"
    "  --version  show the name and version\n"
    "\n"
    "Environment:\n"
    "  MYIP       host of the line in RESULTS.PDX (empty when unset or\n"
    "             holding a control character)\n"
    "  MYPORT     its port, 1 to 65535 (70 when unset or not a port)\n"
    "  SEEKWELL_DIR  directory of RESULTS.PDX, RESULTS.TXT and the lock\n"
    "             file instead of the program's (a relative one from the\n"
    "             current directory; empty is as unset)\n"
    "\n"
    "Exit codes:\n"
    "  0      search done, also after \"no such table\", \"is not a table\",\n"
    "         \"no such field\" and \"illegal number\" (in RESULTS.TXT)\n"
    "  1      fewer than two arguments (usage line in RESULTS.TXT), or a\n"
    "         \"PDOX:\" stop: an engine failure, or a text search that\n"
    "         found nothing (\"PDOX:89\")\n"
    "  100    a file or console operation failed\n"
    "  128+N  stopped by signal N (129 SIGHUP, 130 SIGINT, 143 SIGTERM)\n"};

}  // namespace

int main(int argc, char** argv) {
  return gophertab::RunToolMain(
      argc, argv, kAbout, gophertab::ConsoleBinding::kTerminalElseStandardError,
      &gophertab::LoadEngine, gophertab::RunSeekwell);
}
