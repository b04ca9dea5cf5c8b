// Runs the built programs as separate processes for the process-level
// tests: in a directory of the test's choice, in a new session without a
// controlling terminal (so the console goes to standard error; Tabform's to
// standard output), with standard input from /dev/null. Standard output and
// error are captured in files, closed, or put on /dev/full.

#ifndef TESTS_PROCESS_HARNESS_H_
#define TESTS_PROCESS_HARNESS_H_

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace gophertab::testing {

// Where a program's standard output or error goes. kStalled: a pipe that
// is never read, so that writes block once it is full; kFull: such a pipe,
// full from the start, so that the first write blocks.
enum class Stream { kCaptured, kClosed, kDevFull, kStalled, kFull };

struct ProcessOptions {
  std::string working_directory = "";  // "" for the test's own.
  // Variables set (or replaced) in the inherited environment, and removed.
  std::vector<std::pair<std::string, std::string>> set_variables = {};
  std::vector<std::string> unset_variables = {};
  Stream out = Stream::kCaptured;
  Stream err = Stream::kCaptured;
  // Runs the program as the user nobody (the test must run as root).
  bool as_nobody = false;
  // The largest file the program may write (RLIMIT_FSIZE, bytes); -1
  // leaves the limit as it is.
  long long file_size_limit = -1;
  // Put in front of the program and found on PATH, as
  // {"fiu-run", "-x", "-c", "..."}; the program itself is a path.
  std::vector<std::string> wrapper = {};
};

struct ProcessResult {
  int exit_code = -1;  // 128 plus the signal number when killed by one.
  std::string out;     // Standard output, when captured.
  std::string err;     // Standard error, when captured.
};

// A started program (a path) with its args.
class Process {
 public:
  Process(const std::string& program, const std::vector<std::string>& args,
          const ProcessOptions& options = {});
  // Kills and reaps a program that was not waited for.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  void Signal(int signal_number);
  // Waits for the end: the exit code, or 128 plus the number of the signal
  // that ended it.
  int Wait();
  // False once the program has ended (Wait then answers at once).
  bool Running();
  // Once it has ended: whether a signal ended it (its default action)
  // rather than an exit.
  bool KilledBySignal() const { return killed_by_signal_; }
  // Returns once the program sleeps in the system call of that number
  // (SYS_write), as /proc/<pid>/syscall shows, or once it has ended. Where
  // that file cannot be read, returns after a second.
  void WaitForSystemCall(long number);
  // Waits at most the given time for the end: false when the program still
  // runs then (a safety timeout, so that a hang fails instead of blocking).
  bool WaitWithin(std::chrono::milliseconds limit);
  // Returns once the captured standard error holds text, or once the
  // program has ended.
  void WaitForErr(const std::string& text);
  // The same for the captured standard output.
  void WaitForOut(const std::string& text);
  // What the program wrote, once it has ended ("" for a stream not
  // captured).
  std::string Out() const;
  std::string Err() const;

 private:
  pid_t pid_ = -1;
  int exit_code_ = -1;  // Once reaped.
  bool killed_by_signal_ = false;
  std::string out_path_;
  std::string err_path_;
  int stalled_pipe_[2] = {-1, -1};  // For Stream::kStalled.
};

// Runs program (a path) with args and waits for it.
ProcessResult RunProcess(const std::string& program,
                         const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// The exit code RunProcessWithin gives a program that had to be killed.
inline constexpr int kHung = -2;

// As RunProcess, but a program still running after limit is killed and
// its exit code is kHung.
ProcessResult RunProcessWithin(std::chrono::milliseconds limit,
                               const std::string& program,
                               const std::vector<std::string>& args,
                               const ProcessOptions& options = {});

// The user id of nobody, whom ProcessOptions::as_nobody runs as.
uid_t NobodyUid();

// The full path of a built program: <build dir>/bin/<name>.
std::string ProgramPath(const std::string& name);

}  // namespace gophertab::testing

#endif  // TESTS_PROCESS_HARNESS_H_
