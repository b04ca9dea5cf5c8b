#include "menubuilder/menu_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace gophertab {
namespace {

TEST(MenuLineTest, JoinsThePartsWithTabsAndEndsWithCrLf) {
  std::string menu = "0earlier\t0/e\th\t70\r\n";
  AppendMenuLine("    1KB Title", "/srv/gopher/pub/README.TXT", "10.0.0.7",
                 &menu);
  AppendMenuLine(DisplayText(0, "[no headline]"), "/a", "gopher.example.org",
                 &menu);
  EXPECT_EQ(
      "0earlier\t0/e\th\t70\r\n"
      "0    1KB Title\t0/srv/gopher/pub/README.TXT\t10.0.0.7\t70\r\n"
      "0    0KB [no headline]\t0/a\tgopher.example.org\t70\r\n",
      menu);
}

TEST(DisplayTextTest, KilobytesRoundUpRightAlignedInFiveColumns) {
  struct Case {
    int64_t size_bytes;
    std::string expected;
  };
  const Case cases[] = {
      {0, "    0KB T"},
      {1, "    1KB T"},
      {1024, "    1KB T"},
      {1025, "    2KB T"},
      {99999LL * 1024, "99999KB T"},
      {99999LL * 1024 + 1, "100000KB T"},  // Written whole, never cut.
      // Past 2 GiB the size still comes out right (no 32-bit overflow).
      {3LL * 1024 * 1024 * 1024, "3145728KB T"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, DisplayText(c.size_bytes, "T"))
        << c.size_bytes << " bytes";
  }
}

TEST(FitsMenuLineTest, RefusesOnlyTabCrAndLf) {
  EXPECT_TRUE(FitsMenuLine("/pub/odd name %23 #1 \x1b\xff.txt"));
  EXPECT_FALSE(FitsMenuLine("/pub/a\tb"));
  EXPECT_FALSE(FitsMenuLine("/pub/a\rb"));
  EXPECT_FALSE(FitsMenuLine("/pub/a\nb"));
}

}  // namespace
}  // namespace gophertab
