// The console device: the controlling terminal, standard error or standard
// output, as the tool binds it. Only the terminal implementation writes
// escape sequences; on any other device the cursor operations do nothing.
// Every operation answers true on success, else false with *err set.

#ifndef COMMON_PLATFORM_TERMINAL_H_
#define COMMON_PLATFORM_TERMINAL_H_

#include <memory>
#include <string>
#include <string_view>

namespace gophertab {

class Terminal {
 public:
  virtual ~Terminal() = default;

  // True when the device is a terminal that understands cursor control.
  virtual bool IsTerminal() const = 0;
  // The device's name for messages: "/dev/tty", "standard error", ...
  virtual const std::string& Name() const = 0;

  // Writes bytes as they are (lines end with "\n"). Buffered.
  virtual bool Write(std::string_view text, std::string* err) = 0;
  virtual bool Flush(std::string* err) = 0;

  // Terminal only. Rows and columns count from 1. CursorRow asks the
  // terminal where the cursor stands (flushing first); a terminal that does
  // not answer gives row 1.
  virtual bool CursorRow(int* row, std::string* err) = 0;
  virtual bool MoveCursor(int column, int row, std::string* err) = 0;
  virtual bool ClearToLineEnd(std::string* err) = 0;
};

enum class ConsoleBinding {
  // The controlling terminal when the process has one, else standard error.
  kTerminalElseStandardError,
  // Standard output, whatever it is (a terminal there gets cursor control).
  kStandardOutput,
  // Standard error, whatever it is, without cursor control: the log of a
  // program that a server runs (its standard output is the answer).
  kStandardError,
  // The system log (syslog, facility daemon), which the journal collects:
  // one entry per line, no byte on any standard descriptor. For a program
  // whose standard error may be a visitor's connection (the search glue).
  kSystemLog,
};

// The name of standard error as a console device.
inline constexpr std::string_view kStandardErrorName = "standard error";

// Writes text to standard error at once, ignoring any failure: the last
// resort for a message that the console itself could not take.
void WriteStandardErrorUnchecked(std::string_view text);

// The process's console device for the binding. Never fails: a terminal
// that cannot be opened falls back to standard error. log_ident names the
// program in the system log (kSystemLog only); a log that cannot be
// reached loses the lines.
std::unique_ptr<Terminal> OpenPosixTerminal(ConsoleBinding binding,
                                            std::string_view log_ident = {});

}  // namespace gophertab

#endif  // COMMON_PLATFORM_TERMINAL_H_
