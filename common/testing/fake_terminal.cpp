/*
 * Applies console output both to a transcript and to a grid of fixed-width rows. Write records the
 * text whole, then feeds it byte by byte to Put, which moves the cursor and uses NewLine to go
 * down or scroll. MoveCursor and ClearToLineEnd act on the cursor and grid directly and add their
 * escape sequences to the transcript. A failure reason that is set makes the write or flush return
 * before it changes any of this.
 */
#include "common/testing/fake_terminal.h"

#include <algorithm>

namespace gophertab::testing {

namespace {

std::string WithoutTrailingBlanks(const std::string& row) {
  size_t end = row.find_last_not_of(' ');
  return end == std::string::npos ? "" : row.substr(0, end + 1);
}

}  // namespace

FakeTerminal::FakeTerminal(bool is_terminal, int rows, int columns)
    : is_terminal_(is_terminal),
      columns_(columns),
      screen_(rows, std::string(columns, ' ')) {}

bool FakeTerminal::Write(std::string_view text, std::string* err) {
  if (!write_failure_.empty()) {
    *err = write_failure_;
    return false;
  }
  transcript_.append(text);
  for (char c : text) Put(c);
  return true;
}

bool FakeTerminal::Flush(std::string* err) {
  if (!flush_failure_.empty()) {
    *err = flush_failure_;
    return false;
  }
  ++flush_count_;
  return true;
}

// Counts as a flush and fails as one; *row is set even then.
bool FakeTerminal::CursorRow(int* row, std::string* err) {
  *row = is_terminal_ ? cursor_row_ : 1;
  return Flush(err);
}

bool FakeTerminal::MoveCursor(int column, int row, std::string* err) {
  if (!is_terminal_) return true;
  if (!write_failure_.empty()) {
    *err = write_failure_;
    return false;
  }
  transcript_ +=
      "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  int rows = static_cast<int>(screen_.size());
  // The transcript keeps the position as asked, but the model's cursor stays on the grid: row 30
  // of 24 becomes 24.
  cursor_row_ = std::clamp(row, 1, rows);
  cursor_column_ = std::clamp(column, 1, columns_);
  return true;
}

bool FakeTerminal::ClearToLineEnd(std::string* err) {
  if (!is_terminal_) return true;
  if (!write_failure_.empty()) {
    *err = write_failure_;
    return false;
  }
  transcript_ += "\x1b[K";
  if (cursor_column_ <= columns_) {
    std::string& line = screen_[cursor_row_ - 1];
    std::fill(line.begin() + (cursor_column_ - 1), line.end(), ' ');
  }
  return true;
}

std::string FakeTerminal::ScreenRow(int row) const {
  return WithoutTrailingBlanks(screen_.at(row - 1));
}

std::string FakeTerminal::Screen() const {
  std::vector<std::string> rows;
  for (const std::string& row : screen_) {
    rows.push_back(WithoutTrailingBlanks(row));
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string screen;
  for (const std::string& row : rows) screen += row + "\n";
  return screen;
}

// Wrapping waits for the next character: with 80 columns, the 80th leaves the cursor at 81, so a
// '\n' after it moves down one row, not two.
void FakeTerminal::Put(char c) {
  if (c == '\n') {
    NewLine();
    return;
  }
  if (c == '\r') {
    cursor_column_ = 1;
    return;
  }
  // A character past the last column wraps to the next row, as on a
  // terminal with automatic margins.
  if (cursor_column_ > columns_) NewLine();
  screen_[cursor_row_ - 1][cursor_column_ - 1] = c;
  ++cursor_column_;
}

void FakeTerminal::NewLine() {
  cursor_column_ = 1;
  if (cursor_row_ < static_cast<int>(screen_.size())) {
    ++cursor_row_;
    return;
  }
  // On the bottom row the screen scrolls: the top row goes and a blank one is added, so the row
  // count and cursor_row_ stay as they were.
  screen_.erase(screen_.begin());
  screen_.emplace_back(columns_, ' ');
}

}  // namespace gophertab::testing
