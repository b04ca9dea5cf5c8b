/*
 * Puts together Tabform's help text and hands the tool over to the shared main routine. The text
 * is joined from literal pieces and the numbers between them, which are formatted from named
 * constants, so a changed limit shows up in the help without editing the prose. The finished text,
 * the engine's loading function and RunTabform all go to RunToolMain, whose result is the exit
 * code.
 */
#include <cstdint>
#include <limits>
#include <string>

#include "common/engine/engine.h"
#include "common/tool_about.h"
#include "common/tool_main.h"
#include "tabletools/tabform.h"

namespace {

// The help's texts around the numbers that the code supplies.
constexpr const char* kBeforeWidest =
    "Creates the table (the file table.DB) from its schema file table.QSL,\n"
    "one line per field in field order: its name and its type, each in\n"
    "double quotes, separated by a comma, as in\n"
    "  \"NAME\",\"A25\"\n"
    "  \"AGE\",\"S\"\n"
    "The type is A1 to A";
// Follows directly on the digits of the widest text field: the piece before ends in "A" without a
// blank, so that they join as one type name, and this one brings the blank itself.
constexpr const char* kBeforeDefaultKeyCount =
    " (a text of up to that many characters), N (a\n"
    "number), $ (currency), S (a short number) or D (a date). Tabdump\n"
    "writes \"NAME\",\"C\",25,0 for A25 and \"AGE\",\"N\",8,0 for the others;\n"
    "Tabform reads those lines too.\n"
    "The first keycount fields (default ";
// The default key count is put in just before this piece, so the help reads "(default 1; 0 or a
// text that is not a number: no key)".
constexpr const char* kBeforeWidestCsv =
    "; 0 or a text that is not a\n"
    "number: no key) form its primary key, which no two records share.\n"
    "\n"
    "  -c  make the table from table.CSV instead (RFC 4180, as a spreadsheet\n"
    "      writes it): a field per name of its header line, in that order,\n"
    "      each typed from all its values: D when every value that is not\n"
    "      empty is a date (1979-05-05 or 19790505), N when every one is a\n"
    "      number (12, -12.50), else A as wide as its longest value (more\n"
    "      than ";
constexpr const char* kAfterWidestCsv =
    " characters: nothing made). Shows the schema lines it\n"
    "      used, to keep as table.QSL; writes no file; leaves table.CSV for\n"
    "      Tabfill -c.\n";

std::string TabformHelp() {
  using namespace gophertab;
  const std::string widest = std::to_string(kMaxAlphaWidth);
  // The limits of int16_t, since KeyCountFromText refuses a number outside them: "-32768 to
  // 32767".
  const std::string key_counts =
      std::to_string(std::numeric_limits<int16_t>::min()) + " to " +
      std::to_string(std::numeric_limits<int16_t>::max());
  // Designated initializers must stay in the order in which the members are declared. In each sum
  // one of the first two operands has to be a std::string, as widest and key_counts are, because
  // two char pointers cannot be added.
  return HelpText({
      .name = "Tabform",
      .arguments = kTabformArguments,
      .description = kBeforeWidest + widest + kBeforeDefaultKeyCount +
                     std::to_string(kTabformDefaultKeyCount) +
                     kBeforeWidestCsv + widest + kAfterWidestCsv,
      .environment = "Environment: none.\n",
      .exit_codes =
          {{0, "table made, or nothing made after \"cannot index\""},
           {kTabformNoSchemaFile,
            "no argument, or no schema file (CSV file with -c)"},
           {kTabformTableExists, "the table exists already"},
           {kTabformNotCreated,
            "nothing made: keycount outside " + key_counts + ", more than\n" +
                std::to_string(kMaxFields) +
                " fields, or a field or key that the engine refuses; with\n"
                "-c a CSV file without header, with a line of another number\n"
                "of values, a value too long, or that is not CSV"}},
      .failed_operation = "a file or console operation failed",
  });
}

}  // namespace

int main(int argc, char** argv) {
  const std::string help = TabformHelp();
  return gophertab::RunToolMain(argc, argv, {"Tabform", help},
                                gophertab::ConsoleBinding::kStandardOutput,
                                &gophertab::LoadEngine, gophertab::RunTabform);
}
