/*
 * Checks the pure text helpers behind the menu lines: the subdirectory line, the size column and
 * the test for bytes that would break a line. They work on strings and numbers alone, so no
 * directory or tool context is set up.
 */
#include "menubuilder/menu_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace gophertab {
namespace {

TEST(DirectoryLineTest, TypeOneNameSlashAndTheFullPath) {
  MenuRequest request;
  request.host_address = "10.0.0.7";
  request.port = "7070";
  std::string menu;
  AppendDirectoryLine(request, "/srv/gopher/", "places", &menu);
  // The TAB in this name makes the selector unfit, so the call must leave menu as the first one
  // made it.
  AppendDirectoryLine(request, "/srv/gopher/", "bad\tname", &menu);
  EXPECT_EQ("1places/\t1/srv/gopher/places/\t10.0.0.7\t7070\r\n", menu);
}

TEST(DisplayTextTest, KilobytesRoundUpRightAlignedInFiveColumns) {
  struct Case {
    int64_t size_bytes;
    std::string expected;
  };
  // Sizes sit on both sides of a rounding step: (1024 + 1023) / 1024 is 1, (1025 + 1023) / 1024 is
  // 2.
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
