// The console of a tool: lines of text on the console device (terminal.h),
// each ended by "\n". Every write is checked; a failed one is a runtime
// failure of the tool (tool_runtime.h), so callers never test results.
//
// Text written to the console shows every control character (0 to 31 and
// 127) as '?' (ConsoleText): the texts come from files, names and data, and
// a control character in them would move the cursor, break a line or start
// a terminal's escape sequence. Line ends and the return to the start of a
// line are written by their own calls.

#ifndef COMMON_CONSOLE_H_
#define COMMON_CONSOLE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/platform/terminal.h"

namespace gophertab {

class ToolContext;

// The text shown on the console for text: control characters (0 to 31 and
// 127) are shown as '?'; every other byte is kept.
std::string ConsoleText(std::string_view text);

class Console {
 public:
  // Neither is owned; both must outlive the console.
  Console(Terminal* terminal, ToolContext* context)
      : terminal_(terminal), context_(context) {}

  void Write(std::string_view text);      // ConsoleText(text).
  void WriteLine(std::string_view text);  // ConsoleText(text) and "\n".
  void EndLine();                         // "\n".
  // Puts the cursor back to column 1 of its row ("\r").
  void ReturnToLineStart();
  void Flush();

  bool IsTerminal() const { return terminal_->IsTerminal(); }
  const std::string& Name() const { return terminal_->Name(); }

  // Terminal only (REQUIRES: IsTerminal()); see terminal.h.
  int CursorRow();
  void MoveCursor(int column, int row);
  void ClearToLineEnd();

  // Writes a line (ConsoleText) without the runtime failure on error, for
  // the runtime failure's own message. Falls back to standard error.
  void WriteLineUnchecked(std::string_view text);

 private:
  void WriteBytes(std::string_view bytes);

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
