/*
 * Starts a program with fork and exec and collects how it ended. Two pipes lead from the child to
 * the parent: one serves as the child's standard error, the other carries a StartFailure if the
 * directory cannot be entered or the exec fails. The parent reads standard error to its end, then
 * the status pipe, and only then calls waitpid. Reaping first could hang, because a child that
 * fills the pipe blocks until somebody reads it.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/platform/posix_io.h"
#include "common/platform/program_run.h"

namespace gophertab {

namespace {

constexpr size_t kKeptStandardError = 64 * 1024;

// What a child that could not start tells its parent through the status
// pipe: which step failed and its errno.
struct StartFailure {
  int step;  // kEnterStep or kRunStep.
  int error_number;
};
constexpr int kEnterStep = 1;
constexpr int kRunStep = 2;

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void StartChild(const ProgramRun& run, char* const argv[],
                             int error_write_fd, int status_write_fd) {
  ::setsid();
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(null_fd, STDOUT_FILENO);
  }
  ::dup2(error_write_fd, STDERR_FILENO);
  StartFailure failure{kEnterStep, 0};
  if (::chdir(run.directory.c_str()) == 0) {
    ::execv(run.program.c_str(), argv);
    failure.step = kRunStep;
  }
  // execv returns only on failure, so errno here belongs to whichever of chdir and execv failed
  // last.
  failure.error_number = errno;
  (void)!::write(status_write_fd, &failure, sizeof failure);
  ::_exit(127);
}

}  // namespace

bool RunProgram(const ProgramRun& run, ProgramEnd* end, std::string* err) {
  std::vector<std::string> words;
  words.push_back(run.program);
  words.insert(words.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of words, which must not grow or change after this, or argv
  // would dangle.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // Both pipes close on exec: the status pipe then reads its end of file,
  // which says the program started.
  int error_pipe[2];
  int status_pipe[2];
  if (::pipe2(error_pipe, O_CLOEXEC) != 0) return PosixError(errno, err);
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) {
    const int error_number = errno;
    ::close(error_pipe[0]);
    ::close(error_pipe[1]);
    return PosixError(error_number, err);
  }
  const pid_t pid = ::fork();
  if (pid == 0) StartChild(run, argv.data(), error_pipe[1], status_pipe[1]);
  // Saved at once, since the closes below may overwrite errno.
  const int fork_error = errno;
  ::close(error_pipe[1]);
  ::close(status_pipe[1]);
  if (pid < 0) {
    ::close(error_pipe[0]);
    ::close(status_pipe[0]);
    return PosixError(fork_error, err);
  }

  end->standard_error.clear();
  char buffer[4096];
  for (;;) {
    const ssize_t got = ReadRetrying(error_pipe[0], buffer, sizeof buffer);
    if (got <= 0) break;
    // With 65,000 bytes kept, room is 536, so a read of 4096 adds only 536. Later reads add
    // nothing but still empty the pipe, so the child is not blocked.
    const size_t room = kKeptStandardError - std::min(kKeptStandardError,
                                                      end->standard_error.size());
    end->standard_error.append(buffer,
                               std::min(room, static_cast<size_t>(got)));
  }
  ::close(error_pipe[0]);
  StartFailure failure{0, 0};
  const ssize_t status_got =
      ReadRetrying(status_pipe[0], reinterpret_cast<char*>(&failure),
                   sizeof failure);
  ::close(status_pipe[0]);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return PosixError(errno, err);
  }
  // A whole record means the start failed. A successful exec closes the pipe and the read gives 0,
  // so a program that itself exits with 127 is still reported as having run.
  if (status_got == static_cast<ssize_t>(sizeof failure)) {
    std::string reason;
    PosixError(failure.error_number, &reason);
    *err = (failure.step == kEnterStep ? "cannot enter " + run.directory
                                       : "cannot run " + run.program) +
           ": " + reason;
    return false;
  }
  end->exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  end->signal_number = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return true;
}

}  // namespace gophertab
