#include "common/platform/terminal.h"
#include "common/tool_about.h"
#include "common/tool_main.h"
#include "menubuilder/menumill.h"

namespace {

constexpr gophertab::ToolAbout kAbout = {
    "menumill",
    "usage: menumill startdir pattern...\n"
    "       menumill --help | --version\n"
    "\n"
    "Walks startdir and every directory below it (not hidden or read-only\n"
    "ones, nor links to directories) and writes into each a Gopher menu,\n"
    "00GOPHER.GOP (mode 0644), with one line per file matching a pattern:\n"
    "its size in kilobytes, its first line as the title, its full path as\n"
    "the selector. Patterns take * and ? and ignore letter case; *.*\n"
    "matches every name. A directory where nothing matches loses its old\n"
    "menu; an unchanged menu is left as it is.\n"
    "\n"
    "Options (alone on the command line):\n"
    "  --help     show this help\n"
    "  --version  show the name and version\n"
    "\n"
    "Environment:\n"
    "  MYIP       host of every menu line (required)\n"
    "\n"
    "Exit codes:\n"
    "  0      walk done, also after the usage line\n"
    "  1      MYIP not set, or a directory that cannot be entered\n"
    "  100    a file or console operation failed\n"
    "  128+N  stopped by signal N (129 SIGHUP, 130 SIGINT, 143 SIGTERM)\n"};

}  // namespace

int main(int argc, char** argv) {
  return gophertab::RunToolMain(
      argc, argv, kAbout, gophertab::ConsoleBinding::kTerminalElseStandardError,
      nullptr, gophertab::RunMenumill);
}
