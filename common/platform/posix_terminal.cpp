#include <fcntl.h>
#include <poll.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "common/platform/posix_io.h"
#include "common/platform/terminal.h"

namespace gophertab {

namespace {

// How long CursorRow waits for the terminal's answer.
constexpr int kCursorAnswerTimeoutMillis = 1000;
// Output for a device that is not a terminal is flushed at a line end or
// when this much is waiting.
constexpr size_t kBufferSize = 8 * 1024;

// Parses the last "ESC [ row ; column R" in answer; 0 when there is none.
int RowFromCursorAnswer(const std::string& answer) {
  size_t start = answer.rfind("\x1b[");
  if (start == std::string::npos) return 0;
  int row = 0;
  size_t i = start + 2;
  for (; i < answer.size() && answer[i] >= '0' && answer[i] <= '9'; ++i) {
    if (row > 100000) return 0;
    row = row * 10 + (answer[i] - '0');
  }
  if (i == start + 2 || i >= answer.size() || answer[i] != ';') return 0;
  for (++i; i < answer.size() && answer[i] >= '0' && answer[i] <= '9'; ++i) {
  }
  if (i >= answer.size() || answer[i] != 'R') return 0;
  return row;
}

// The console device. On a terminal every operation reaches the screen at
// once (a progress display must show while the tool works); elsewhere the
// output is line-buffered.
class PosixTerminal : public Terminal {
 public:
  PosixTerminal(int fd, bool owns_fd, std::string name)
      : fd_(fd),
        owns_fd_(owns_fd),
        name_(std::move(name)),
        is_terminal_(::isatty(fd) == 1) {}
  ~PosixTerminal() override {
    std::string err;
    (void)Flush(&err);
    if (owns_fd_) ::close(fd_);
  }

  bool IsTerminal() const override { return is_terminal_; }
  const std::string& Name() const override { return name_; }

  bool Write(std::string_view text, std::string* err) override {
    buffer_.append(text);
    if (is_terminal_ || buffer_.size() >= kBufferSize ||
        text.find('\n') != std::string_view::npos) {
      return Flush(err);
    }
    return true;
  }

  bool Flush(std::string* err) override {
    bool written = WriteAll(fd_, buffer_, err);
    buffer_.clear();
    return written;
  }

  bool CursorRow(int* row, std::string* err) override {
    *row = 1;
    if (!is_terminal_ || !answers_) return Flush(err);
    if (!Flush(err)) return false;
    int row_answered = 0;
    if (!AskCursorRow(&row_answered, err)) return false;
    if (row_answered > 0) {
      *row = row_answered;
    } else {
      answers_ = false;  // Do not wait again for a terminal that is silent.
    }
    return true;
  }

  bool MoveCursor(int column, int row, std::string* err) override {
    if (!is_terminal_) return true;
    return Write(
        "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H",
        err);
  }

  bool ClearToLineEnd(std::string* err) override {
    if (!is_terminal_) return true;
    return Write("\x1b[K", err);
  }

 private:
  // Sends the cursor position query with the terminal in raw mode and reads
  // the answer; *row stays 0 when none comes in time. Fails only when the
  // query cannot be written.
  bool AskCursorRow(int* row, std::string* err) {
    int in_fd = fd_;
    int opened_fd = -1;
    if ((::fcntl(fd_, F_GETFL) & O_ACCMODE) != O_RDWR) {
      const char* tty_name = ::ttyname(fd_);
      if (tty_name == nullptr) return true;
      opened_fd = ::open(tty_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (opened_fd < 0) return true;
      in_fd = opened_fd;
    }
    struct termios saved;
    bool ok = true;
    if (::tcgetattr(in_fd, &saved) == 0) {
      struct termios raw = saved;
      raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
      raw.c_cc[VMIN] = 0;
      raw.c_cc[VTIME] = 0;
      if (::tcsetattr(in_fd, TCSANOW, &raw) == 0) {
        ok = WriteAll(fd_, "\x1b[6n", err);
        if (ok) *row = RowFromCursorAnswer(ReadAnswer(in_fd));
        ::tcsetattr(in_fd, TCSANOW, &saved);
      }
    }
    if (opened_fd >= 0) ::close(opened_fd);
    return ok;
  }

  // Reads until an 'R' arrives or the timeout passes.
  static std::string ReadAnswer(int in_fd) {
    std::string answer;
    int waited_millis = 0;
    constexpr int kStepMillis = 10;
    while (waited_millis < kCursorAnswerTimeoutMillis && answer.size() < 64) {
      struct pollfd poll_fd = {in_fd, POLLIN, 0};
      int ready = ::poll(&poll_fd, 1, kStepMillis);
      if (ready <= 0) {
        waited_millis += kStepMillis;
        continue;
      }
      char c;
      ssize_t got = ::read(in_fd, &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      answer.push_back(c);
      if (c == 'R') break;
    }
    return answer;
  }

  int fd_;
  bool owns_fd_;
  std::string name_;
  bool is_terminal_;
  bool answers_ = true;
  std::string buffer_;
};

// The system log as a console: each line one entry.
class SystemLogTerminal : public Terminal {
 public:
  explicit SystemLogTerminal(std::string_view ident) : ident_(ident) {
    ::openlog(ident_.c_str(), LOG_PID, LOG_DAEMON);
  }
  ~SystemLogTerminal() override {
    std::string err;
    Flush(&err);
    ::closelog();
  }

  bool IsTerminal() const override { return false; }
  const std::string& Name() const override { return name_; }
  bool Write(std::string_view text, std::string* /*err*/) override {
    buffer_ += text;
    size_t end;
    while ((end = buffer_.find('\n')) != std::string::npos) {
      Send(std::string_view(buffer_).substr(0, end));
      buffer_.erase(0, end + 1);
    }
    return true;
  }
  bool Flush(std::string* /*err*/) override {
    if (!buffer_.empty()) Send(buffer_);
    buffer_.clear();
    return true;
  }
  bool CursorRow(int* row, std::string* /*err*/) override {
    *row = 1;
    return true;
  }
  bool MoveCursor(int, int, std::string*) override { return true; }
  bool ClearToLineEnd(std::string*) override { return true; }

 private:
  static void Send(std::string_view line) {
    if (line.empty()) return;
    ::syslog(LOG_NOTICE, "%.*s", static_cast<int>(line.size()), line.data());
  }

  std::string ident_;  // openlog keeps the pointer.
  std::string name_ = "the system log";
  std::string buffer_;
};

}  // namespace

void WriteStandardErrorUnchecked(std::string_view text) {
  std::string err;
  (void)WriteAll(STDERR_FILENO, text, &err);
}

std::unique_ptr<Terminal> OpenPosixTerminal(ConsoleBinding binding,
                                            std::string_view log_ident) {
  if (binding == ConsoleBinding::kSystemLog) {
    return std::make_unique<SystemLogTerminal>(log_ident);
  }
  if (binding == ConsoleBinding::kStandardOutput) {
    return std::make_unique<PosixTerminal>(STDOUT_FILENO, false,
                                           "standard output");
  }
  if (binding == ConsoleBinding::kStandardError) {
    return std::make_unique<PosixTerminal>(STDERR_FILENO, false,
                                           std::string(kStandardErrorName));
  }
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) return std::make_unique<PosixTerminal>(fd, true, "/dev/tty");
  return std::make_unique<PosixTerminal>(STDERR_FILENO, false,
                                         std::string(kStandardErrorName));
}

}  // namespace gophertab
