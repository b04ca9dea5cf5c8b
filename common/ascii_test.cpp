/*
 * Tests the helpers of ascii.h at the edges of their ranges. ByteClasses condenses the three
 * per-character functions into one letter per byte, so that a whole range is compared as one
 * string; the text functions are then tried on NUL and non-ASCII bytes.
 */
#include "common/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace gophertab {
namespace {

// Each byte 0 to 255 as the helpers see it: C control, l lower-cased to a
// different byte, u upper-cased to a different byte, . none of these.
std::string ByteClasses(int first, int last) {
  std::string classes;
  // An int counter can pass 255 and end the loop, which a char could not.
  for (int b = first; b <= last; ++b) {
    const char c = static_cast<char>(b);
    classes += IsControlCharacter(c) ? 'C'
               : AsciiLower(c) != c  ? 'l'
               : AsciiUpper(c) != c  ? 'u'
                                     : '.';
  }
  return classes;
}

TEST(AsciiTest, ClassesOfEveryByte) {
  EXPECT_EQ(std::string(32, 'C'), ByteClasses(0, 31));
  EXPECT_EQ(".................................", ByteClasses(32, 64));
  EXPECT_EQ(std::string(26, 'l'), ByteClasses('A', 'Z'));
  EXPECT_EQ("......", ByteClasses('[', '`'));
  EXPECT_EQ(std::string(26, 'u'), ByteClasses('a', 'z'));
  EXPECT_EQ("....C", ByteClasses('{', 127));
  EXPECT_EQ(std::string(128, '.'), ByteClasses(128, 255));
}

TEST(AsciiTest, CaseOfTexts) {
  // The explicit length carries the text past its NUL byte to the 'a' behind it.
  const std::string text("M\xc3\xbcller-Z\0a~", 11);
  EXPECT_EQ(std::string("m\xc3\xbcller-z\0a~", 11), AsciiLowerCase(text));
  EXPECT_EQ(std::string("M\xc3\xbcLLER-Z\0A~", 11), AsciiUpperCase(text));
  EXPECT_TRUE(EqualIgnoringAsciiCase("Name_1", "nAME_1"));
  EXPECT_FALSE(EqualIgnoringAsciiCase("name", "names"));
  // These are the UTF-8 small and capital u umlaut, which differ because case is folded for ASCII
  // alone.
  EXPECT_FALSE(EqualIgnoringAsciiCase("\xc3\xbc", "\xc3\x9c"));
  // '[' and '{' lie 32 apart like a letter's two cases, so folding by a bit mask would wrongly
  // match them.
  EXPECT_FALSE(EqualIgnoringAsciiCase("[", "{"));
}

TEST(AsciiTest, HoldsControlCharacter) {
  EXPECT_FALSE(HoldsControlCharacter("plain text \xff"));
  EXPECT_TRUE(HoldsControlCharacter("tab\there"));
  EXPECT_TRUE(HoldsControlCharacter(std::string_view("\0", 1)));
  EXPECT_TRUE(HoldsControlCharacter("del\x7f"));
}

TEST(AsciiTest, IsAscii) {
  EXPECT_TRUE(IsAscii(""));
  EXPECT_TRUE(IsAscii(std::string_view("\0 ~\x7f", 4)));
  EXPECT_FALSE(IsAscii("M\xc3\xbcller"));
  EXPECT_FALSE(IsAscii("\x80"));
}

}  // namespace
}  // namespace gophertab
