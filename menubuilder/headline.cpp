#include "menubuilder/headline.h"

#include "common/text_routines.h"

namespace gophertab {

namespace {

constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr char kEndOfFileChar = 26;
constexpr char kTab = 9;
constexpr char kBlank = ' ';
// The headline holds the text from p on, at most p + kHeadlineSlack long.
constexpr size_t kHeadlineSlack = 60;

}  // namespace

bool AppendFirstLineChars(std::string_view chunk, std::string* line) {
  const size_t max_length = kMaxTextLength;
  for (char c : chunk) {
    if (line->size() >= max_length) return true;
    // LF ends the line too: text files here end lines with LF, and an LF
    // kept in a headline would split the menu line it is written into.
    if (c == kCarriageReturn || c == kLineFeed || c == kEndOfFileChar) {
      return true;
    }
    line->push_back(c);
  }
  return line->size() >= max_length;
}

std::string MakeHeadline(std::string_view line) {
  std::string text(line);
  for (char& c : text) {
    if (c == kTab) c = kBlank;
  }
  size_t first = text.find_first_not_of(kBlank);
  if (first == std::string::npos) return std::string(kNoHeadline);
  size_t p = first + 1;
  return text.substr(first, p + kHeadlineSlack);
}

}  // namespace gophertab
