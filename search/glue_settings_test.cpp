/*
 * Gives SettingsFromText one text of good and odd lines and compares the whole map, so a line that
 * should give nothing would show as an extra entry.
 */
#include "search/glue_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace gophertab {
namespace {

TEST(SettingsFromTextTest, ReadsNameValueLinesAsSystemdDoes) {
  const std::map<std::string, std::string> settings = SettingsFromText(
      "# The tables.\n"
      "GOPHERTAB_TABLES=/var/lib/gophertab\n"
      "\n"
      "  MYIP = gopher.example.org \r\n"
      "; another comment\n"
      "MENUMILL_PATTERNS=*.TXT *.GIF\n"
      "QUOTED=\"a b\"\n"
      "SINGLE='c'\n"
      "HALF=\"d\n"
      "EMPTY=\n"
      "no equals sign\n"
      "=no name\n"
      "MYPORT=70\n"
      "MYPORT=7070");
  // HALF keeps its quote because no closing one matches it, EMPTY is present with an empty value,
  // and the second MYPORT replaces the first.
  const std::map<std::string, std::string> expected = {
      {"GOPHERTAB_TABLES", "/var/lib/gophertab"},
      {"MYIP", "gopher.example.org"},
      {"MENUMILL_PATTERNS", "*.TXT *.GIF"},
      {"QUOTED", "a b"},
      {"SINGLE", "c"},
      {"HALF", "\"d"},
      {"EMPTY", ""},
      {"MYPORT", "7070"},
  };
  EXPECT_EQ(expected, settings);
  EXPECT_TRUE(SettingsFromText("").empty());
}

}  // namespace
}  // namespace gophertab
