/*
 * Builds the Gopher menu that answers a search from result bytes arriving in pieces of any size.
 * AddResults joins the pieces into lines and hands each to TakeLine, which shows, counts or holds
 * it. The naming line is kept apart in naming_ and put in front by Finish, so its record count may
 * be added after the results are read. NameSearch sets that text afresh, so it has to come before
 * CountFound.
 */
#include "search/answer_menu.h"

#include <span>

#include "common/ascii.h"
#include "common/menu_line.h"
#include "common/text_routines.h"
#include "search/search_term.h"

namespace gophertab {

namespace {

constexpr std::string_view kResultsHeading =
    "\t\tThe results of your last search";
// A line longer than this (there is none in a RESULTS.TXT) is cut.
constexpr size_t kMaxLineLength = 4096;
constexpr size_t kMaxHeldLines = 300;
constexpr size_t kMaxWordsShown = 100;

}  // namespace

// A TAB would end the display field and a CR or LF the menu line, so none of them may stay. One
// byte replaces one byte, which keeps the length.
std::string ShownText(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (c == '\t') {
      c = ' ';
    } else if (IsControlCharacter(c)) {
      c = '?';
    }
  }
  return shown;
}

AnswerMenu::AnswerMenu(std::string_view host, std::string_view port)
    : host_(host), port_(port) {}

void AnswerMenu::NameSearch(std::string_view table, std::string_view field,
                            std::string_view words) {
  const std::string args[] = {std::string(words)};
  std::string joined;
  for (const std::string& word : CommandWords(args)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  // The limit is in bytes and leaves out the dots, so up to 103 bytes are shown.
  if (joined.size() > kMaxWordsShown) {
    joined.resize(Utf8CutLength(joined, kMaxWordsShown));
    joined += "...";
  }
  naming_ = "Search " + std::string(table) + " by " + std::string(field) +
            " for \"" + joined + "\"";
}

void AnswerMenu::CountFound(int64_t count) {
  naming_ += count == 0   ? ": no records found"
             : count == 1 ? ": 1 record found"
                          : ": " + std::to_string(count) + " records found";
}

void AnswerMenu::AddResults(std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    // Once 4096 bytes are held the length here is 0: the rest of the line is dropped, over later
    // calls too, until its LF.
    partial_line_.append(piece.substr(
        0, kMaxLineLength - std::min(kMaxLineLength, partial_line_.size())));
    if (end == std::string_view::npos) return;
    if (partial_line_.ends_with('\r')) partial_line_.pop_back();
    TakeLine(partial_line_);
    partial_line_.clear();
    bytes.remove_prefix(end + 1);
  }
}

void AnswerMenu::TakeLine(std::string_view line) {
  if (!heading_passed_) {
    // Set by the first line whatever it holds, so a later line with the heading's text is shown as
    // part of a record.
    heading_passed_ = true;
    if (line == kResultsHeading) return;
  }
  if (shown_records_ < kShownRecords) {
    AppendInfoLine(line);
    if (line.empty()) ++shown_records_;
  } else if (line.empty()) {
    ++more_records_;
    // The empty line proves that the held lines belonged to a record; those still held in Finish
    // follow the last one.
    held_lines_.clear();
  } else if (held_lines_.size() < kMaxHeldLines) {
    held_lines_.emplace_back(line);
  }
}

std::string AnswerMenu::Finish(std::string_view result_selector) {
  // A last line without LF is still waiting here.
  if (!partial_line_.empty()) {
    TakeLine(partial_line_);
    partial_line_.clear();
  }
  if (more_records_ > 0) {
    AppendInfoLine("and " + std::to_string(more_records_) +
                   (more_records_ == 1 ? " more record" : " more records") +
                   " in Search Results");
  }
  for (const std::string& line : held_lines_) AppendInfoLine(line);
  held_lines_.clear();
  if (!result_selector.empty()) {
    AppendMenuLine({.item_type = '0',
                    .display_text = "Search Results",
                    .selector = result_selector,
                    .host = host_,
                    .port = port_},
                   &menu_);
  }
  menu_ += ".\r\n";
  // AppendInfoLine writes to menu_, so the finished lines step aside while the naming line is
  // built.
  std::string lines = std::move(menu_);
  menu_.clear();
  AppendInfoLine(naming_);
  return menu_ + lines;
}

void AnswerMenu::AppendInfoLine(std::string_view text) {
  const std::string shown = ShownText(text);
  AppendMenuLine({.item_type = 'i',
                  .display_text = shown,
                  .selector = "",
                  .host = host_,
                  .port = port_},
                 &menu_);
}

std::string RefusalAnswer(std::string_view reason) {
  std::string answer;
  const std::string shown = ShownText(reason);
  AppendMenuLine({.item_type = '3',
                  .display_text = shown,
                  .selector = "",
                  .host = "null.host",
                  .port = "1"},
                 &answer);
  answer += ".\r\n";
  return answer;
}

}  // namespace gophertab
