#include "common/platform/terminal.h"
#include "common/tool_about.h"
#include "common/tool_main.h"
#include "menubuilder/menumill.h"

namespace {

constexpr gophertab::ToolAbout kAbout = {
    "menumill",
    "usage: menumill [-d] [-t] [-a file] [--] startdir pattern...\n"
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
    "Options:\n"
    "  -d         after the file lines, a line for each subdirectory that\n"
    "             has a menu (type 1, its name and /); a directory with no\n"
    "             matching file but such a subdirectory gets a menu too\n"
    "  -t         each file line's type by the file's extension (letter\n"
    "             case ignored); a line of a type other than 0 shows the\n"
    "             file's name instead of its first line:\n"
    "               0  text     TXT TEXT ASC MD CSV LOG NFO DIZ\n"
    "               g  GIF      GIF\n"
    "               I  image    JPG JPEG PNG BMP TIF TIFF WEBP ICO PCX\n"
    "               h  HTML     HTM HTML\n"
    "               5  archive  ZIP ARC ARJ LZH LHA ZOO TAR GZ TGZ BZ2 XZ 7Z\n"
    "                           RAR Z\n"
    "               9  binary   every other file\n"
    "  -a file    the menu lines of file (type and display text, TAB,\n"
    "             selector, TAB, host, TAB, port 1 to 65535; LF or CR LF\n"
    "             ends) end startdir's menu on every run, after the lines\n"
    "             menumill makes: items of your own, such as searches,\n"
    "             that a rerun keeps; a file that cannot be read or holds\n"
    "             another line stops the run before any menu is written\n"
    "  --         ends the options\n"
    "Alone on the command line:\n"
    "  --help     show this help\n"
    "  --version  show the name and version\n"
    "\n"
    "Environment:\n"
    "  MYIP       host of every menu line (required; no control characters)\n"
    "  MYPORT     port of every menu line, 1 to 65535 (default 70)\n"
    "\n"
    "Exit codes:\n"
    "  0      walk done, also after the usage line\n"
    "  1      MYIP not set or holding a control character, MYPORT not a\n"
    "         port, an unknown option, an -a file that cannot be used, or\n"
    "         a directory that cannot be entered\n"
    "  100    a file or console operation failed\n"
    "  128+N  stopped by signal N (129 SIGHUP, 130 SIGINT, 143 SIGTERM)\n"};

}  // namespace

int main(int argc, char** argv) {
  return gophertab::RunToolMain(
      argc, argv, kAbout, gophertab::ConsoleBinding::kTerminalElseStandardError,
      nullptr, gophertab::RunMenumill);
}
