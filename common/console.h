// The console of a tool: lines of text on the console device (terminal.h),
// each ended by "\n". Every write is checked; a failed one is a runtime
// failure of the tool (tool_runtime.h), so callers never test results.

#ifndef COMMON_CONSOLE_H_
#define COMMON_CONSOLE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/platform/terminal.h"

namespace gophertab {

class ToolContext;

class Console {
 public:
  // Neither is owned; both must outlive the console.
  Console(Terminal* terminal, ToolContext* context)
      : terminal_(terminal), context_(context) {}

  void Write(std::string_view text);
  void WriteLine(std::string_view text);  // text and "\n".
  void Flush();

  bool IsTerminal() const { return terminal_->IsTerminal(); }
  const std::string& Name() const { return terminal_->Name(); }

  // Terminal only (REQUIRES: IsTerminal()); see terminal.h.
  int CursorRow();
  void MoveCursor(int column, int row);
  void ClearToLineEnd();

  // Writes a line without the runtime failure on error, for the runtime
  // failure's own message. Falls back to standard error.
  void WriteLineUnchecked(std::string_view text);

 private:
  Terminal* terminal_;
  ToolContext* context_;
};

// Paints a progress display at most every 50 ms; the final state is always
// painted by Finish. Each tool decides what a paint writes.
class RepaintThrottle {
 public:
  static constexpr int64_t kIntervalMicros = 50'000;
  // True when a paint is due at now_micros (and takes it as the last paint).
  bool Due(int64_t now_micros);

 private:
  int64_t last_paint_micros_ = -kIntervalMicros;
};

}  // namespace gophertab

#endif  // COMMON_CONSOLE_H_
