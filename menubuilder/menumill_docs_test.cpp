// menumill's manual page and the README show the command line and the table
// of item types that the program itself reads (kMenumillArguments,
// kItemTypeTable): one source, never a copy that drifts.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/testing/temp_dir.h"
#include "menubuilder/item_type.h"
#include "menubuilder/menumill.h"

namespace gophertab {
namespace {

// The common form that the code's table and each text are reduced to. Equality compares every
// field, so the extensions must match in order as well as in content.
struct Row {
  std::string item_type;
  std::string kind;
  std::string extensions;  // Words joined by single blanks.
  bool operator==(const Row&) const = default;
};

// gtest prints rows through this when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << row.item_type << " | " << row.kind << " | " << row.extensions;
}

// A file that cannot be read fails the test here but still returns an empty text, so the caller's
// next search finds nothing and its ASSERT ends the test.
std::string SourceFile(std::string_view name) {
  std::optional<std::string> text = testing::ReadFileBytes(
      std::string(GOPHERTAB_SOURCE_DIR) + "/" + std::string(name));
  EXPECT_TRUE(text.has_value()) << name;
  return text.value_or("");
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    // The last word has no blank after it: npos is cut down to the size, which also ends the loop.
    const size_t end = std::min(text.find_first_of(" \t", start), text.size());
    words.emplace_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

// Gives an empty string when from is at or past the end, as for a row without extensions.
std::string Joined(const std::vector<std::string>& words, size_t from) {
  std::string text;
  for (size_t i = from; i < words.size(); ++i) {
    if (!text.empty()) text += ' ';
    text += words[i];
  }
  return text;
}

std::vector<Row> CodeTable() {
  std::vector<Row> rows;
  for (const ItemTypeRow& row : kItemTypeTable) {
    // A row with no extensions stands in the texts as the words of kEveryOtherFile, so it is
    // compared in that form.
    rows.push_back({std::string(1, row.item_type), std::string(row.kind),
                    std::string(row.extensions.empty() ? kEveryOtherFile
                                                       : row.extensions)});
  }
  return rows;
}

// The rows of the block that follows the -t option: "type kind words",
// a line that begins with a blank continuing the row before it.
std::vector<Row> BlockRows(std::string_view block) {
  std::vector<Row> rows;
  while (!block.empty()) {
    const size_t end = std::min(block.find('\n'), block.size());
    std::string_view line = block.substr(0, end);
    // The last line may lack its newline; removing more than the block holds would be undefined.
    block.remove_prefix(std::min(end + 1, block.size()));
    // Only one tab goes, so that a blank behind it still marks a continuation.
    if (line.starts_with('\t')) line.remove_prefix(1);
    const std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    if (line.starts_with(' ') && !rows.empty()) {
      rows.back().extensions += " " + Joined(words, 0);
    } else {
      // "0 text TXT TEXT" becomes {"0", "text", "TXT TEXT"}; a line of one word gets an empty kind
      // and no extensions.
      rows.push_back(
          {words[0], words.size() > 1 ? words[1] : "", Joined(words, 2)});
    }
  }
  return rows;
}

TEST(MenumillDocsTest, ManualPageListsTheItemTypesOfTheCode) {
  const std::string page = SourceFile("man/menumill.1.scd");
  const size_t option = page.find("\n*-t*\n");
  ASSERT_NE(std::string::npos, option);
  const size_t open = page.find("```\n", option);
  ASSERT_NE(std::string::npos, open);
  // Starts behind the four characters of the opening fence, which would otherwise be found again
  // as the closing one.
  const size_t close = page.find("```", open + 4);
  ASSERT_NE(std::string::npos, close);
  EXPECT_EQ(CodeTable(), BlockRows(std::string_view(page).substr(
                             open + 4, close - open - 4)));
}

TEST(MenumillDocsTest, HelpListsTheItemTypesOfTheCode) {
  const std::string help = MenumillHelp();
  const std::string intro = "instead of its first line:\n";
  const size_t start = help.find(intro);
  ASSERT_NE(std::string::npos, start);
  const size_t end = help.find("\n  -a ", start);
  ASSERT_NE(std::string::npos, end);
  const std::string_view block = std::string_view(help).substr(
      start + intro.size(), end - start - intro.size());
  // Every line is indented as the rows are; continuations go further in.
  const size_t indent = block.find_first_not_of(' ');
  std::string unindented;
  for (std::string_view rest = block; !rest.empty();) {
    const size_t line_end = std::min(rest.find('\n'), rest.size());
    // With rows indented by 4 and a continuation by 11, the latter keeps 7 blanks, which BlockRows
    // needs to see. No line may be shorter than indent, as substr would throw.
    unindented += std::string(rest.substr(0, line_end).substr(indent)) + "\n";
    rest.remove_prefix(std::min(line_end + 1, rest.size()));
  }
  EXPECT_EQ(CodeTable(), BlockRows(unindented)) << block;
}

TEST(MenumillDocsTest, ReadmeListsTheItemTypesOfTheCode) {
  const std::string readme = SourceFile("README.md");
  const size_t heading = readme.find("| type | files |");
  ASSERT_NE(std::string::npos, heading);
  std::vector<Row> rows;
  // Steps over two line ends, that of the heading and that of the separator line below it, to the
  // first row.
  size_t at = readme.find('\n', readme.find('\n', heading) + 1) + 1;
  for (;;) {
    const size_t end = readme.find('\n', at);
    std::string_view line = std::string_view(readme).substr(at, end - at);
    const size_t first = line.find_first_not_of(' ');
    // The table ends at the first line that is blank or does not begin with a bar.
    if (first == std::string_view::npos || line[first] != '|') break;
    line.remove_prefix(first);
    // | `0` text | `TXT TEXT` |, the last row's second cell in words.
    std::string cells;
    for (char c : line) {
      if (c != '`') cells += c;
    }
    // For "| 0 text | TXT TEXT |" middle is 9 and last is 20, so the cells are the 8 characters
    // from 1 and the 10 from 10.
    const size_t middle = cells.find('|', 1);
    const size_t last = cells.rfind('|');
    const std::vector<std::string> left = Words(cells.substr(1, middle - 1));
    const std::string right =
        Joined(Words(cells.substr(middle + 1, last - middle - 1)), 0);
    // Must stop the test, since both words are indexed next.
    ASSERT_EQ(2u, left.size()) << line;
    rows.push_back({left[0], left[1], right});
    at = end + 1;
  }
  // The last row may say more of the names it takes.
  ASSERT_FALSE(rows.empty());
  if (rows.back().extensions.starts_with(std::string(kEveryOtherFile))) {
    rows.back().extensions = std::string(kEveryOtherFile);
  }
  EXPECT_EQ(CodeTable(), rows);
}

// The help showed "pattern..." where the program takes none as well, and
// the manual page "[pattern...]".
TEST(MenumillDocsTest, EveryTextShowsTheProgramsUsage) {
  const std::string help = MenumillHelp();
  const std::string usage = "menumill " + std::string(kMenumillArguments);
  // The newline makes a usage line with anything after the arguments fail too.
  EXPECT_TRUE(help.starts_with("usage: " + usage + "\n")) << help;
  std::string synopsis;
  const std::string page = SourceFile("man/menumill.1.scd");
  const size_t start = page.find("# SYNOPSIS\n");
  ASSERT_NE(std::string::npos, start);
  const size_t line = start + std::string("# SYNOPSIS\n").size();
  for (char c :
       std::string_view(page).substr(line, page.find('\n', line) - line)) {
    // Drops the bold, underline and escape marks of the page's scdoc source, leaving the plain
    // text.
    if (c != '*' && c != '_' && c != '\\') synopsis += c;
  }
  EXPECT_EQ(usage, synopsis);
  const std::string readme = SourceFile("README.md");
  size_t mentions = 0;
  for (size_t at = readme.find("`menumill ["); at != std::string::npos;
       at = readme.find("`menumill [", at + 1)) {
    // The 2 counts the backquotes around the usage.
    EXPECT_EQ("`" + usage + "`", readme.substr(at, usage.size() + 2));
    ++mentions;
  }
  // Without this, a README that never shows the command would pass unchecked.
  EXPECT_NE(0u, mentions);
}

}  // namespace
}  // namespace gophertab
