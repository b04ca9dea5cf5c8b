#include <memory>

#include "common/platform/file_system.h"
#include "common/platform/terminal.h"
#include "common/tool_about.h"
#include "common/tool_main.h"
#include "search/seekwell_cgi.h"

namespace {

constexpr gophertab::ToolAbout kAbout = {
    "seekwell-cgi",
    "usage: seekwell-cgi   (run by a Gopher server from its cgi-bin)\n"
    "       seekwell-cgi --help | --version\n"
    "\n"
    "The search glue between gophernicus and the tables. For a search item\n"
    "  7Search PEOPLE by NAME<TAB>/cgi-bin/seekwell?PEOPLE NAME<TAB>host<TAB>port\n"
    "it searches the table and field of QUERY_STRING for the words of\n"
    "SEARCHREQUEST in its own process, as Seekwell does, writes the listing\n"
    "as a copy under a name of its own, and answers with a menu: the\n"
    "search, its first 50 records, and a link to the copy (?R:<name>),\n"
    "which it then sends. A copy holds at most 4 MiB of listing; the copies\n"
    "together at most GOPHERTAB_RESULTS_MIB, oldest removed first. It never\n"
    "runs as root, and logs to the system log (ident seekwell-cgi, facility\n"
    "daemon) only.\n"
    "\n"
    "Options (alone on the command line):\n"
    "  --help     show this help\n"
    "  --version  show the name and version\n"
    "\n"
    "Environment (each setting not set there is read from the settings\n"
    "file /etc/default/gophertab, lines NAME=value):\n"
    "  GOPHERTAB_TABLES       directory of the tables (required)\n"
    "  GOPHERTAB_RESULTS      directory of the copies (required), outside\n"
    "                         the served tree, writable by the server's user\n"
    "  GOPHERTAB_RESULTS_MIB  MiB the copies may take, 1 to 1048576\n"
    "                         (default 256)\n"
    "  MYIP                   host of the answer's lines (default\n"
    "                         SERVER_NAME)\n"
    "  MYPORT                 their port, 1 to 65535 (default SERVER_PORT,\n"
    "                         else 70)\n"
    "  GOPHERTAB_SETTINGS     the settings file to read instead (\"\": none)\n"
    "  QUERY_STRING, SEARCHREQUEST, SCRIPT_NAME  from the server\n"
    "\n"
    "Exit codes:\n"
    "  0      answered\n"
    "  1      refused or failed: one type 3 line to the visitor, the reason\n"
    "         in the system log; a search fails on no such table, a file\n"
    "         that is not a table, no such field or an engine stop, and is\n"
    "         refused as root\n"
    "  100    a file or output operation failed\n"
    "  128+N  stopped by signal N (129 SIGHUP, 130 SIGINT, 143 SIGTERM)\n"};

}  // namespace

int main(int argc, char** argv) {
  return gophertab::RunToolMain(
      argc, argv, kAbout, gophertab::ConsoleBinding::kSystemLog, nullptr,
      [](gophertab::ToolContext& context) {
        const std::unique_ptr<gophertab::WritableFile> answer =
            gophertab::PosixStandardOutput();
        gophertab::RunSeekwellCgi(context, *answer);
      });
}
