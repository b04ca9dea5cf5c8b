/*
 * Runs MenuLinesFromText over two tables of strings, one it must accept and one it must refuse.
 * Accepted texts are compared with the exact output and refused ones with the exact problem
 * phrase, so rewording a message in MenuLineFault breaks a case here.
 */
#include "menubuilder/appended_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace gophertab {
namespace {

// The mixed case ends its three lines in CR LF, LF and nothing, and each comes out with CR LF. The
// empty text succeeds and gives no lines.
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
      // An empty display text or selector, any visible type, the last port.
      {"1\t\th\t65535\n", "1\t\th\t65535\r\n"},
      {"~x\t/x\th\t1\n", "~x\t/x\th\t1\r\n"},
  };
  for (const Case& c : cases) {
    // Not empty at the start, to show that the call replaces the old content instead of adding to
    // it.
    std::string lines = "earlier";
    std::string problem;
    EXPECT_TRUE(MenuLinesFromText(c.text, &lines, &problem)) << problem;
    EXPECT_EQ(c.lines, lines);
  }
}

TEST(MenuLinesFromTextTest, ALineThatIsNoMenuLineIsNamed) {
  // The text with a NUL in it is built with its length, 12, since a plain literal would be cut at
  // the NUL. In the "\r\r\n" case only the CR next to the LF counts as line end; the other stays
  // in the line and is refused.
  struct Case {
    std::string text;
    std::string problem;
  } cases[] = {
      {"no tab\n", "line 1 holds no TAB, so it is no menu line"},
      {"7S\t/s\th\t70\r\n\r\n7T\t/t\th\t70\r\n",
       "line 2 holds no TAB, so it is no menu line"},
      {"7S\t/s\th\t70\n.\n", "line 2 holds no TAB, so it is no menu line"},
      {"7S\t/s\rx\th\t70\n", "line 1 holds a control character other than TAB"},
      {"7S\t/s\th\t70\r\r\n",
       "line 1 holds a control character other than TAB"},
      {std::string("7S\t/s\0\th\t70\n", 12),
       "line 1 holds a control character other than TAB"},
      // Lines with too few TABs, no port number or no type went into the
      // main menu, where a client reads them as other items or none.
      {"7Search\t/s\n",
       "line 1 holds 1 TAB, not the 3 between display text, selector, host "
       "and port"},
      {"7S\t/s\th\n",
       "line 1 holds 2 TABs, not the 3 between display text, selector, host "
       "and port"},
      {"7S\t/s\th\t70\textra\n",
       "line 1 holds 4 TABs, not the 3 between display text, selector, host "
       "and port"},
      {"\t/s\th\t70\n", "line 1 begins with no item type character"},
      {" S\t/s\th\t70\n", "line 1 begins with no item type character"},
      {"\xc3\xa9S\t/s\th\t70\n", "line 1 begins with no item type character"},
      {"7S\t/s\t\t70\n", "line 1 names no host"},
      {"7S\t/s\th\tgopher\n",
       "line 1 ends in \"gopher\", not a port number from 1 to 65535"},
      {"7S\t/s\th\t\n",
       "line 1 ends in \"\", not a port number from 1 to 65535"},
      {"7S\t/s\th\t0\n",
       "line 1 ends in \"0\", not a port number from 1 to 65535"},
      {"7S\t/s\th\t65536\n",
       "line 1 ends in \"65536\", not a port number from 1 to 65535"},
      {"7S\t/s\th\t70 \n",
       "line 1 ends in \"70 \", not a port number from 1 to 65535"},
      {"7S\t/s\th\t70\n7T\t/t\th\t-1\r\n",
       "line 2 ends in \"-1\", not a port number from 1 to 65535"},
  };
  for (const Case& c : cases) {
    std::string lines;
    std::string problem;
    // Prints the text, because problem is still empty when a bad line was accepted.
    EXPECT_FALSE(MenuLinesFromText(c.text, &lines, &problem)) << c.text;
    EXPECT_EQ(c.problem, problem);
  }
}

}  // namespace
}  // namespace gophertab
