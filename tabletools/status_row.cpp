#include "tabletools/status_row.h"

#include <algorithm>

#include "common/text_routines.h"
#include "common/tool_runtime.h"
#include "tabletools/engine_report.h"

namespace gophertab {

StatusRow::StatusRow(ToolContext& context)
    : context_(context), on_terminal_(context.Con().IsTerminal()) {}

void StatusRow::Start(std::string_view text) {
  row_text_ = text;
  if (on_terminal_) {
    context_.Con().Write(text);
    row_ = context_.Con().CursorRow();
    static_cast<void>(throttle_.Due(context_.Env().NowMicros()));
  }
  cursor_column_ = static_cast<int>(text.size()) + 1;
}

void StatusRow::Overwrite(std::string_view text) {
  SettleCount();
  row_text_.replace(0, std::min(text.size(), row_text_.size()), text);
  unpainted_width_ = std::max(unpainted_width_, text.size());
  cursor_column_ = static_cast<int>(text.size()) + 1;
  if (on_terminal_ && throttle_.Due(context_.Env().NowMicros())) Paint();
}

void StatusRow::OverwriteCount(int64_t value, int width) {
  count_pending_ = true;
  pending_value_ = value;
  pending_width_ = width;
  if (on_terminal_ && throttle_.Due(context_.Env().NowMicros())) Paint();
}

void StatusRow::SettleCount() {
  if (!count_pending_) return;
  count_pending_ = false;
  std::string text;
  AppendRightAligned(pending_value_, pending_width_, &text);
  row_text_.replace(0, std::min(text.size(), row_text_.size()), text);
  unpainted_width_ = std::max(unpainted_width_, text.size());
  cursor_column_ = static_cast<int>(text.size()) + 1;
}

void StatusRow::MoveToRowStart() {
  Paint();
  if (on_terminal_) {
    LeaveLinesBelow();
    context_.Con().MoveCursor(1, row_);
  }
  cursor_column_ = 1;
}

void StatusRow::WriteLine(std::string_view line) {
  Paint();
  context_.Con().WriteLine(line);
  cursor_below_ = true;
}

void StatusRow::Report(EngineResult result) {
  Paint();
  ReportEngineResult(context_, result);
  cursor_below_ = true;
}

void StatusRow::Finish() {
  SettleCount();
  Paint();
  if (!on_terminal_ && !finished_) context_.Con().WriteLine(row_text_);
  finished_ = true;
}

void StatusRow::FinishAfterFailure() {
  SettleCount();
  if (!finished_) context_.Con().WriteLine(row_text_);
  finished_ = true;
}

void StatusRow::End() {
  Finish();
  if (!on_terminal_ || cursor_below_) return;
  if (lines_end_row_ > row_) {
    context_.Con().MoveCursor(1, lines_end_row_);
  } else {
    context_.Con().EndLine();
  }
  cursor_below_ = true;
}

// Writes the columns changed since the last paint (every write begins at
// column 1, so they are known whatever the screen held) and leaves the
// cursor where the last write left it.
void StatusRow::Paint() {
  SettleCount();
  if (!on_terminal_ || unpainted_width_ == 0) return;
  LeaveLinesBelow();
  Console& con = context_.Con();
  con.MoveCursor(1, row_);
  con.Write(std::string_view(row_text_).substr(0, unpainted_width_));
  if (static_cast<size_t>(cursor_column_) != unpainted_width_ + 1) {
    con.MoveCursor(cursor_column_, row_);
  }
  unpainted_width_ = 0;
}

// Before the cursor goes back up to the row: notes where the lines below
// it end (asked of the terminal, which knows about wrapping and scrolling),
// so that End can put the lines after the loop under them.
void StatusRow::LeaveLinesBelow() {
  if (cursor_below_) lines_end_row_ = context_.Con().CursorRow();
  cursor_below_ = false;
}

}  // namespace gophertab
