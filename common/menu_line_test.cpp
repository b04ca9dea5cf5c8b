/*
 * Pins the exact bytes of appended menu lines and the inputs the port and host checks accept or
 * refuse, with a fake environment in place of the process's variables.
 */
#include "common/menu_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/testing/fake_environment.h"

namespace gophertab {
namespace {

TEST(MenuLineTest, JoinsThePartsWithTabsAndEndsWithCrLf) {
  std::string menu;
  AppendMenuLine({.item_type = '1',
                  .display_text = "places/",
                  .selector = "1/srv/gopher/places/",
                  .host = "gopher.example.org",
                  .port = "7070"},
                 &menu);
  // Leaves out item_type and port to get their defaults '0' and "70"; the empty host still keeps
  // the tabs on both sides.
  AppendMenuLine({.display_text = "t", .selector = "0/a", .host = ""}, &menu);
  EXPECT_EQ(
      "1places/\t1/srv/gopher/places/\tgopher.example.org\t7070\r\n"
      "0t\t0/a\t\t70\r\n",
      menu);
}

TEST(PortFromTextTest, DigitsFrom1To65535) {
  struct Case {
    const char* text;
    std::optional<std::string> port;
  };
  // 65535 and 65536 stand on either side of the limit, "7O" ends in a letter, and the long run of
  // nines would overflow an int if the limit were tested only at the end.
  const Case cases[] = {
      {"70", "70"},
      {"1", "1"},
      {"65535", "65535"},
      {"07070", "7070"},
      {"0", std::nullopt},
      {"65536", std::nullopt},
      {"", std::nullopt},
      {"+70", std::nullopt},
      {"-1", std::nullopt},
      {" 70", std::nullopt},
      {"70 ", std::nullopt},
      {"7O", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.port, PortFromText(c.text)) << "'" << c.text << "'";
  }
}

TEST(FitsHostTest, NoControlCharacter) {
  EXPECT_TRUE(FitsHost("gopher.example.org"));
  EXPECT_TRUE(FitsHost(""));
  // UTF-8 bytes above 0x7f are negative where char is signed, yet must not count as control
  // characters.
  EXPECT_TRUE(FitsHost("h\xc3\xb6st"));
  // A DEL in MYIP was kept while TAB, CR and LF were refused.
  for (std::string_view host :
       {"a\tb", "a\r", "\n", "a\x1b", "a\x7f", "\x01"}) {
    EXPECT_FALSE(FitsHost(host)) << host;
  }
}

TEST(PortFromEnvironmentTest, UnsetIs70SetMustBeAPort) {
  testing::FakeEnvironment environment;
  EXPECT_EQ("70", PortFromEnvironment(environment));
  environment.SetVariable("MYPORT", "7070");
  EXPECT_EQ("7070", PortFromEnvironment(environment));
  // Set but empty is not unset: it gets no default.
  environment.SetVariable("MYPORT", "");
  EXPECT_EQ(std::nullopt, PortFromEnvironment(environment));
}

}  // namespace
}  // namespace gophertab
