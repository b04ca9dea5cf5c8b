#include "menubuilder/headline.h"

#include <algorithm>

#include "common/ascii.h"
#include "common/text_routines.h"

namespace gophertab {

namespace {

constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr char kEndOfFileChar = 26;
constexpr char kTab = 9;
constexpr char kBlank = ' ';
constexpr char kControlStandIn = '?';
// The headline holds the text from p on, at most p + kHeadlineSlack long.
constexpr size_t kHeadlineSlack = 60;

}  // namespace

bool AppendFirstLineChars(std::string_view chunk, std::string* line) {
  const size_t max_length = kMaxTextLength;
  if (line->size() >= max_length) return true;
  chunk = chunk.substr(0, max_length - line->size());
  // LF ends the line too: text files here end lines with LF, and an LF
  // kept in a headline would split the menu line it is written into.
  auto end = std::find_if(chunk.begin(), chunk.end(), [](char c) {
    return c == kCarriageReturn || c == kLineFeed || c == kEndOfFileChar;
  });
  line->append(chunk.begin(), end);
  return end != chunk.end() || line->size() >= max_length;
}

std::string MakeHeadline(std::string_view line) {
  // Leading TABs count as the blanks they become.
  auto non_blank = std::find_if(line.begin(), line.end(), [](char c) {
    return c != kBlank && c != kTab;
  });
  if (non_blank == line.end()) return std::string(kNoHeadline);
  size_t first = static_cast<size_t>(non_blank - line.begin());
  size_t p = first + 1;
  const std::string_view rest = line.substr(first);
  std::string text(rest.substr(0, Utf8CutLength(rest, p + kHeadlineSlack)));
  // A control character would reach the terminal of whoever reads the menu
  // and act there (ESC sequences, BEL); it is shown as '?'.
  for (char& c : text) {
    if (c == kTab) {
      c = kBlank;
    } else if (IsControlCharacter(c)) {
      c = kControlStandIn;
    }
  }
  return text;
}

}  // namespace gophertab
