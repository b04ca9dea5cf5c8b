/*
 * Starts the search glue as a program of its own: main hands its arguments, the about text and a
 * callback to RunToolMain, which supplies the ToolContext that the callback gets. The callback
 * opens standard output and passes it with the context to RunSeekwellCgi, which carries out the
 * search. Answer and messages take separate ways: the console is bound to standard error, and
 * standard output is left to the menu.
 */
#include <memory>

#include "common/platform/file_system.h"
#include "common/platform/terminal.h"
#include "common/tool_about.h"
#include "common/tool_main.h"
#include "search/seekwell_cgi.h"

namespace {

// The limits named in the help (50 records, 10000 copies, port 70) are typed into the text by
// hand, so a change to them in the search code must be repeated here.
constexpr gophertab::ToolAbout kAbout = {
    "seekwell-cgi",
    "usage: seekwell-cgi   (run by a Gopher server from its cgi-bin)\n"
    "       seekwell-cgi --help | --version\n"
    "\n"
    "The search glue between gophernicus and Seekwell. For a search item\n"
    "  7Search PEOPLE by NAME<TAB>/cgi-bin/seekwell?PEOPLE NAME<TAB>host<TAB>port\n"
    "it runs Seekwell on the table and field of QUERY_STRING with the\n"
    "words of SEARCHREQUEST, one search at a time, keeps a copy of the\n"
    "search's RESULTS.TXT under a name of its own, and answers with a menu:\n"
    "the search, its first 50 records, and a link to the copy\n"
    "(?R:<name>), which it then sends. Copies are kept, oldest removed\n"
    "first, up to 10000. Before each search it copies the installed\n"
    "Seekwell to the copy that it runs (GOPHERTAB_SEEKWELL) where that is\n"
    "missing or differs.\n"
    "\n"
    "Options (alone on the command line):\n"
    "  --help     show this help\n"
    "  --version  show the name and version\n"
    "\n"
    "Environment (each setting not set there is read from the settings\n"
    "file /etc/default/gophertab, lines NAME=value):\n"
    "  GOPHERTAB_TABLES    directory of the tables (required)\n"
    "  GOPHERTAB_SEEKWELL  the Seekwell copy it runs (required), in a\n"
    "                      directory of its own outside the served tree that\n"
    "                      the server's user may write\n"
    "  GOPHERTAB_RESULTS   directory of the copies (required), outside the\n"
    "                      served tree, writable by the server's user\n"
    "  MYIP                host of the answer's lines (default SERVER_NAME)\n"
    "  MYPORT              their port, 1 to 65535 (default SERVER_PORT, else\n"
    "                      70)\n"
    "  GOPHERTAB_SETTINGS  the settings file to read instead (\"\": none)\n"
    "  QUERY_STRING, SEARCHREQUEST, SCRIPT_NAME  from the server\n"
    "\n"
    "Exit codes:\n"
    "  0      answered\n"
    "  1      refused or failed: one type 3 line to the visitor, the reason\n"
    "         and Seekwell's console lines on standard error; a search\n"
    "         fails when Seekwell stops (but for no match) or reports no\n"
    "         such table, a file that is not a table or no such field\n"
    "  100    a file or output operation failed\n"
    "  128+N  stopped by signal N (129 SIGHUP, 130 SIGINT, 143 SIGTERM)\n"};

}  // namespace

int main(int argc, char** argv) {
  // Console lines on standard output would end up among the menu lines that the visitor's client
  // reads. The nullptr stands where Seekwell's own main passes LoadEngine.
  return gophertab::RunToolMain(
      argc, argv, kAbout, gophertab::ConsoleBinding::kStandardError, nullptr,
      [](gophertab::ToolContext& context) {
        // Held in a local of the callback, so that the stream outlives the RunSeekwellCgi call
        // that borrows it by reference.
        const std::unique_ptr<gophertab::WritableFile> answer =
            gophertab::PosixStandardOutput();
        gophertab::RunSeekwellCgi(context, *answer);
      });
}
