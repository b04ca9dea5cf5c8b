#include "common/engine/engine.h"
#include "common/tool_about.h"
#include "common/tool_main.h"
#include "tabletools/tabform.h"

namespace {

constexpr gophertab::ToolAbout kAbout = {
    "Tabform",
    "usage: Tabform [-c] table [keycount]\n"
    "       Tabform --help | --version\n"
    "\n"
    "Creates the table (the file table.DB) from its schema file table.QSL,\n"
    "one line per field in field order: its name and its type, each in\n"
    "double quotes, separated by a comma, as in\n"
    "  \"NAME\",\"A25\"\n"
    "  \"AGE\",\"S\"\n"
    "The type is A1 to A255 (a text of up to that many characters), N (a\n"
    "number), $ (currency), S (a short number) or D (a date). Tabdump\n"
    "writes \"NAME\",\"C\",25,0 for A25 and \"AGE\",\"N\",8,0 for the others;\n"
    "Tabform reads those lines too.\n"
    "The first keycount fields (default 1; 0 or a text that is not a\n"
    "number: no key) form its primary key, which no two records share.\n"
    "\n"
    "  -c  make the table from table.CSV instead (RFC 4180, as a spreadsheet\n"
    "      writes it): a field per name of its header line, in that order,\n"
    "      each typed from all its values: D when every value that is not\n"
    "      empty is a date (1979-05-05 or 19790505), N when every one is a\n"
    "      number (12, -12.50), else A as wide as its longest value (more\n"
    "      than 255 characters: nothing made). Shows the schema lines it\n"
    "      used, to keep as table.QSL; writes no file; leaves table.CSV for\n"
    "      Tabfill -c.\n"
    "\n"
    "Options (alone on the command line):\n"
    "  --help     show this help\n"
    "  --version  show the name and version\n"
    "\n"
    "Environment: none.\n"
    "\n"
    "Exit codes:\n"
    "  0      table made, or nothing made after \"cannot index\"\n"
    "  1      no argument, or no schema file (CSV file with -c)\n"
    "  2      the table exists already\n"
    "  3      nothing made: keycount outside -32768 to 32767, more than\n"
    "         255 fields, or a field or key that the engine refuses; with\n"
    "         -c a CSV file without header, with a line of another number\n"
    "         of values, a value too long, or that is not CSV\n"
    "  100    a file or console operation failed\n"
    "  128+N  stopped by signal N (129 SIGHUP, 130 SIGINT, 143 SIGTERM)\n"};

}  // namespace

int main(int argc, char** argv) {
  return gophertab::RunToolMain(argc, argv, kAbout,
                                gophertab::ConsoleBinding::kStandardOutput,
                                &gophertab::LoadEngine, gophertab::RunTabform);
}
