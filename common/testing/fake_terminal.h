// A console device for tests: keeps a transcript of every byte a real
// terminal would receive, and a screen model to which the writes and the
// cursor operations are applied, so that a test can check what a status
// row finally shows. It can be made to fail its writes or its flushes.

#ifndef COMMON_TESTING_FAKE_TERMINAL_H_
#define COMMON_TESTING_FAKE_TERMINAL_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/platform/terminal.h"

namespace gophertab::testing {

class FakeTerminal : public Terminal {
 public:
  // A terminal of rows x columns with the cursor at row 1, column 1. With
  // is_terminal false it stands for a file or pipe: the cursor operations
  // write nothing and change nothing, and CursorRow answers 1.
  explicit FakeTerminal(bool is_terminal = true, int rows = 24,
                        int columns = 80);

  bool IsTerminal() const override { return is_terminal_; }
  const std::string& Name() const override { return name_; }
  bool Write(std::string_view text, std::string* err) override;
  bool Flush(std::string* err) override;
  bool CursorRow(int* row, std::string* err) override;
  bool MoveCursor(int column, int row, std::string* err) override;
  bool ClearToLineEnd(std::string* err) override;

  // Everything written, with the cursor operations as the escape sequences
  // that a real terminal receives ("\x1b[row;columnH", "\x1b[K").
  const std::string& Transcript() const { return transcript_; }
  // Row (1-based) of the screen without its trailing blanks.
  std::string ScreenRow(int row) const;
  // The screen's rows without trailing blanks, blank rows at the bottom
  // left out, each followed by "\n".
  std::string Screen() const;
  int ScreenCursorRow() const { return cursor_row_; }
  int ScreenCursorColumn() const { return cursor_column_; }
  int FlushCount() const { return flush_count_; }

  // From now on every write (cursor operations included) fails with reason.
  void FailWrites(std::string reason) { write_failure_ = std::move(reason); }
  // From now on every flush fails with reason.
  void FailFlushes(std::string reason) { flush_failure_ = std::move(reason); }

 private:
  void Put(char c);
  void NewLine();

  bool is_terminal_;
  int columns_;
  std::string name_ = "fake terminal";
  std::string transcript_;
  std::vector<std::string> screen_;  // Each row exactly columns_ wide.
  int cursor_row_ = 1;
  int cursor_column_ = 1;  // columns_ + 1 after the last column is written.
  int flush_count_ = 0;
  std::string write_failure_;
  std::string flush_failure_;
};

}  // namespace gophertab::testing

#endif  // COMMON_TESTING_FAKE_TERMINAL_H_
