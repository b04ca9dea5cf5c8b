/*
 * Runs MenuLinesFromText over two tables of strings, with no file or ToolContext: texts it accepts
 * with the lines expected, and texts it refuses with the exact message.
 */
#include "menubuilder/appended_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace gophertab {
namespace {

TEST(MenuLinesFromTextTest, LinesEndInCrLfWhateverTheirEndInTheFile) {
  struct Case {
    std::string text;
    std::string lines;
  } cases[] = {
      {"", ""},
      {"7S\t/s\th\t70\n", "7S\t/s\th\t70\r\n"},
      {"7S\t/s\th\t70\r\n", "7S\t/s\th\t70\r\n"},
      {"7S\t/s\th\t70", "7S\t/s\th\t70\r\n"},
      {"ia\t\th\t70\r\n7S\t/s\th\t70\nib\t\th\t70",
       "ia\t\th\t70\r\n7S\t/s\th\t70\r\nib\t\th\t70\r\n"},
  };
  for (const Case& c : cases) {
    // The old content must be gone afterwards, which shows that the output is replaced, not
    // appended to.
    std::string lines = "earlier";
    std::string problem;
    EXPECT_TRUE(MenuLinesFromText(c.text, &lines, &problem)) << problem;
    EXPECT_EQ(c.lines, lines);
  }
}

TEST(MenuLinesFromTextTest, ALineThatIsNoMenuLineIsNamed) {
  struct Case {
    // A std::string can hold the NUL of the last case: its 12 bytes are passed with their length,
    // as a plain literal would end at "7S\t/s" and be accepted for its TAB.
    std::string text;
    std::string problem;
  } cases[] = {
      {"no tab\n", "line 1 holds no TAB, so it is no menu line"},
      {"7S\t/s\th\t70\r\n\r\n7T\t/t\th\t70\r\n",
       "line 2 holds no TAB, so it is no menu line"},
      {"7S\t/s\th\t70\n.\n", "line 2 holds no TAB, so it is no menu line"},
      {"7S\t/s\rx\th\t70\n",
       "line 1 holds a control character other than TAB"},
      {"7S\t/s\th\t70\r\r\n",
       "line 1 holds a control character other than TAB"},
      {std::string("7S\t/s\0\th\t70\n", 12),
       "line 1 holds a control character other than TAB"},
  };
  for (const Case& c : cases) {
    std::string lines;
    std::string problem;
    EXPECT_FALSE(MenuLinesFromText(c.text, &lines, &problem)) << c.text;
    EXPECT_EQ(c.problem, problem);
  }
}

}  // namespace
}  // namespace gophertab
