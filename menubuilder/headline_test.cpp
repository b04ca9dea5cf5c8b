#include "menubuilder/headline.h"

#include <gtest/gtest.h>

#include <string>

namespace gophertab {
namespace {

// The first line of bytes, fed in chunks of chunk_size, then "|" and
// whether AppendFirstLineChars called it complete.
std::string FirstLine(const std::string& bytes, size_t chunk_size) {
  std::string line;
  bool complete = false;
  for (size_t at = 0; at < bytes.size() && !complete; at += chunk_size) {
    complete = AppendFirstLineChars(
        std::string_view(bytes).substr(at, chunk_size), &line);
  }
  return line + (complete ? "|complete" : "|open");
}

TEST(FirstLineTest, EndsAtCrLfOrCharacter26AndKeeps255) {
  const std::string x255(255, 'x');
  struct Case {
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"Title\r\nNext\r\n", "Title|complete"},
      {"Title\rNext", "Title|complete"},
      {"Title\nNext", "Title|complete"},  // An LF alone ends it too.
      {"Ti\x1atle", "Ti|complete"},
      {"\r\nTitle", "|complete"},
      {"No line end", "No line end|open"},
      {"", "|open"},
      {std::string("a\0b\tc\r", 6), std::string("a\0b\tc|complete", 14)},
      {x255, x255 + "|complete"},
      {x255 + "yyy\r\n", x255 + "|complete"},
      {std::string(254, 'x') + "\r", std::string(254, 'x') + "|complete"},
  };
  for (const Case& c : cases) {
    for (size_t chunk_size : {1, 7, 256, 4096}) {
      EXPECT_EQ(c.expected, FirstLine(c.bytes, chunk_size))
          << "bytes " << c.bytes << ", chunks of " << chunk_size;
    }
  }
}

TEST(MakeHeadlineTest, SkipsLeadingBlanksAndCutsAtPPlus60) {
  const std::string x200(200, 'x');
  struct Case {
    std::string line;
    std::string expected;
  };
  const Case cases[] = {
      {"Title", "Title"},
      {"", "[no headline]"},
      {"   ", "[no headline]"},
      {" \t \t", "[no headline]"},
      {"\t\tTitle", "Title"},
      {"Two\twords", "Two words"},
      {"Trailing blanks   ", "Trailing blanks   "},
      {x200, std::string(61, 'x')},
      {std::string(10, ' ') + x200, std::string(71, 'x')},
      // TABs before the text count as skipped blanks.
      {" \t" + x200, std::string(63, 'x')},
      // The cut counts the blanks inside the text as well.
      {"a\t" + x200, "a " + std::string(59, 'x')},
      {std::string(60, 'x') + "\t ", std::string(60, 'x') + " "},
      // A cut inside a UTF-8 character moves back to its start: 59 x and
      // the two bytes of "é" are 61; one more x puts the cut inside it.
      {std::string(59, 'x') + "\xc3\xa9" + x200,
       std::string(59, 'x') + "\xc3\xa9"},
      {std::string(60, 'x') + "\xc3\xa9" + x200, std::string(60, 'x')},
      {std::string(59, 'x') + "\xe2\x82\xac", std::string(59, 'x')},
      // Not UTF-8 (a lone continuation byte): cut as it falls.
      {std::string("\xa9").append(59, 'x') + "\xc3\xa9",
       std::string("\xa9").append(59, 'x') + "\xc3"},
      // Only blanks and TABs are skipped.
      {"\x0b"
       "Title",
       "?Title"},
      // ESC, BEL, NUL and DEL reached the menu raw, for a visitor's terminal
      // to act on; each is a '?' now, and is counted as one character.
      {"\x1b[2JTitle\x07", "?[2JTitle?"},
      {std::string("a\0b\x7f\x01\x1f", 6), "a?b???"},
      {std::string(60, 'x') + "\x1b\x1b", std::string(60, 'x') + "?"},
      {" \x1bT", "?T"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, MakeHeadline(c.line)) << "line " << c.line;
  }
}

}  // namespace
}  // namespace gophertab
