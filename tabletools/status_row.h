// The progress row of Tabfill's import loop. Its writes go over what stands
// on the row, from column 1, at the row taken at the start, also after lines
// were written below it. On a terminal the row is painted at most every
// RepaintThrottle interval, and always before any other console output, so
// that the screen and the cursor are then exactly as if every write had been
// made. Elsewhere no escape sequence is written and the final state is
// written once, as a line of its own.

#ifndef TABLETOOLS_STATUS_ROW_H_
#define TABLETOOLS_STATUS_ROW_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/engine/engine_result.h"

namespace gophertab {

class ToolContext;

class StatusRow {
 public:
  // context must outlive the object.
  explicit StatusRow(ToolContext& context);

  // Writes text where the cursor stands (at the start of a line) and takes
  // the cursor's row as the status row.
  void Start(std::string_view text);

  // Writes text at column 1 of the status row.
  void Overwrite(std::string_view text);

  // Overwrite(RightAligned(value, width)), formatted only when the row is
  // shown or read: an import calls it for every record.
  void OverwriteCount(int64_t value, int width);

  // Puts the cursor at column 1 of the status row, for the next line.
  void MoveToRowStart();

  // Console lines, written where the cursor stands: a line, or the report
  // of an engine result (ReportEngineResult).
  void WriteLine(std::string_view line);
  void Report(EngineResult result);

  // Brings the row to its final state; the cursor stays right after the
  // last write on it. Off a terminal, writes the row as a line, once.
  void Finish();

  // After a runtime failure, whose line stands where the cursor stood: the
  // final state as a line of its own, so that it does not cover that line.
  void FinishAfterFailure();

  // Finish, and puts the cursor at the start of a line of its own, below
  // the lines written under the row.
  void End();

 private:
  void Paint();
  // Applies a pending OverwriteCount to the row.
  void SettleCount();
  void LeaveLinesBelow();

  ToolContext& context_;
  const bool on_terminal_;
  RepaintThrottle throttle_;
  int row_ = 1;
  std::string row_text_;        // What the row shows, or will after a paint.
  size_t unpainted_width_ = 0;  // Columns 1.. changed since the last paint.
  int cursor_column_ = 1;       // Where the last write on the row ended.
  bool cursor_below_ = false;   // Lines were written since the last write.
  int lines_end_row_ = 0;       // Row under the last of those lines.
  bool finished_ = false;
  bool count_pending_ = false;
  int64_t pending_value_ = 0;
  int pending_width_ = 0;
};

}  // namespace gophertab

#endif  // TABLETOOLS_STATUS_ROW_H_
