/*
 * Runs a program as a child process and gives the tests its exit code and what it wrote. A Process
 * makes its two capture files, argument list, environment and any pipe before it forks; the child
 * then sets up its streams, signals, limits, directory and user in a fixed order and executes the
 * program. Wait() and Running() both collect the child and set pid_ to -1, which later calls take
 * as the sign that it has ended. Output goes through files rather than pipes, so it can be read
 * while the program runs and never blocks it. The destructor kills a child that is still running
 * and removes the files, so Out() and Err() must be read before then.
 */
#include "tests/process_harness.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "common/testing/temp_dir.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace gophertab::testing {

namespace {

// The inherited environment with the options' changes, as NAME=value.
std::vector<std::string> ChildEnvironment(const ProcessOptions& options) {
  std::vector<std::string> result;
  // True for a name that is set or unset by the options. Inherited entries of that name are
  // dropped and the set ones added at the end, so a variable does not appear twice, and one named
  // in both lists ends up set.
  auto changed = [&](std::string_view entry) {
    std::string_view name = entry.substr(0, entry.find('='));
    for (const auto& [set_name, value] : options.set_variables) {
      if (name == set_name) return true;
    }
    for (const std::string& unset_name : options.unset_variables) {
      if (name == unset_name) return true;
    }
    return false;
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!changed(*entry)) result.emplace_back(*entry);
  }
  for (const auto& [name, value] : options.set_variables) {
    result.push_back(name + "=" + value);
  }
  return result;
}

// The pointers lead into texts, which must outlive them and must not grow or change afterwards.
// The null at the end is what the exec calls require.
std::vector<char*> PointerList(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// A new empty file for a captured stream.
std::string CaptureFile(const char* kind) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") +
                        "/process_" + kind + ".XXXXXX";
  // mkstemp writes the final name into pattern. Only the name is kept, as the child opens the file
  // again by its path.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  return pattern;
}

// In the child: reports why it could not start the program and ends.
[[noreturn]] void ChildFailure(const char* what) {
  // Read first, since each write below may change errno. The child ends with _exit so that it
  // neither flushes output buffered by the test process nor runs its exit handlers.
  const char* reason = std::strerror(errno);
  (void)!::write(STDERR_FILENO, what, std::strlen(what));
  (void)!::write(STDERR_FILENO, ": ", 2);
  (void)!::write(STDERR_FILENO, reason, std::strlen(reason));
  (void)!::write(STDERR_FILENO, "\n", 1);
  ::_exit(127);
}

// In the child: puts descriptor fd where stream says.
void SetStream(int fd, Stream stream, const std::string& capture_path,
               int stalled_fd) {
  if (stream == Stream::kClosed) {
    ::close(fd);
    return;
  }
  if (stream == Stream::kStalled || stream == Stream::kFull) {
    // Both kinds use the same pipe; they differ only in whether it was filled before the fork. The
    // copy made by dup2 does not carry the close-on-exec flag, so it stays open in the program
    // while the original ends close.
    if (::dup2(stalled_fd, fd) < 0) ::_exit(127);
    return;
  }
  // Every write to /dev/full fails with ENOSPC, as on a full disk.
  const int opened = stream == Stream::kDevFull
                         ? ::open("/dev/full", O_WRONLY)
                         : ::open(capture_path.c_str(), O_WRONLY | O_TRUNC);
  if (opened < 0 || ::dup2(opened, fd) < 0) ::_exit(127);
  ::close(opened);
}

[[noreturn]] void RunChild(const ProcessOptions& options,
                           const std::string& out_path,
                           const std::string& err_path, int stalled_fd,
                           uid_t nobody, char** argv, char** envp) {
  // A new session has no controlling terminal, so the program cannot reach the tester's through
  // /dev/tty.
  if (::setsid() < 0) ChildFailure("setsid");
  // Standard input is at its end from the first read, so a program that reads it does not wait.
  const int null_fd = ::open("/dev/null", O_RDONLY);
  if (null_fd < 0 || ::dup2(null_fd, STDIN_FILENO) < 0) {
    ChildFailure("/dev/null");
  }
  // Standard error last: a failure before it still reaches the test's.
  SetStream(STDOUT_FILENO, options.out, out_path, stalled_fd);
  SetStream(STDERR_FILENO, options.err, err_path, stalled_fd);
  // The test process may ignore or catch signals; the program starts clean.
  for (int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
    ::signal(signal_number, SIG_DFL);
  }
  // The signal mask survives exec, so a signal blocked in the test process would otherwise stay
  // blocked in the program.
  sigset_t no_signals;
  sigemptyset(&no_signals);
  ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);
  // A negative limit means none, while 0 is a real one. It counts for every regular file the
  // program writes, the capture files included.
  if (options.file_size_limit >= 0) {
    const struct rlimit limit = {static_cast<rlim_t>(options.file_size_limit),
                                 static_cast<rlim_t>(options.file_size_limit)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ChildFailure("setrlimit");
  }
  if (!options.working_directory.empty() &&
      ::chdir(options.working_directory.c_str()) != 0) {
    ChildFailure(options.working_directory.c_str());
  }
  // Groups and group ID go first, because after setuid the process no longer has the right to
  // change them. The capture files are already open and the directory entered by then, so nobody
  // needs no access to either.
  if (options.as_nobody && (::setgroups(0, nullptr) != 0 ||
                            ::setgid(nobody) != 0 || ::setuid(nobody) != 0)) {
    ChildFailure("setuid");
  }
  // The program is given by its path and run from there. A wrapper is looked up in PATH, so its
  // bare name will do.
  if (options.wrapper.empty()) {
    ::execve(argv[0], argv, envp);
  } else {
    ::execvpe(argv[0], argv, envp);
  }
  // Reached only when the exec call failed, as it does not return otherwise.
  ChildFailure(argv[0]);
}

// Writes into the pipe until it holds no more, leaving it blocking.
void FillPipe(int fd) {
  // The flag belongs to the open pipe itself and is shared with every copy of the descriptor. It
  // must be put back before the fork, or the program's writes would fail with EAGAIN instead of
  // blocking.
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const std::string block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  // A pipe may still take a few bytes less than a block.
  while (::write(fd, "x", 1) > 0) {
  }
  ::fcntl(fd, F_SETFL, flags);
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // The convention of the shell: a program ended by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

Process::Process(const std::string& program,
                 const std::vector<std::string>& args,
                 const ProcessOptions& options)
    : out_path_(CaptureFile("out")), err_path_(CaptureFile("err")) {
  std::vector<std::string> argv_texts = options.wrapper;
  argv_texts.push_back(program);
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  // Taken once the list is complete, since adding a string could move the others and leave the
  // pointers dangling.
  std::vector<char*> argv = PointerList(argv_texts);
  std::vector<std::string> env_texts = ChildEnvironment(options);
  std::vector<char*> envp = PointerList(env_texts);
  // Looked up before the fork, to keep the user database out of the child.
  const uid_t nobody = options.as_nobody ? NobodyUid() : 0;

  const auto piped = [](Stream s) {
    return s == Stream::kStalled || s == Stream::kFull;
  };
  if ((piped(options.out) || piped(options.err)) &&
      ::pipe2(stalled_pipe_, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  if (options.out == Stream::kFull || options.err == Stream::kFull) {
    FillPipe(stalled_pipe_[1]);
  }
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    RunChild(options, out_path_, err_path_, stalled_pipe_[1], nobody,
             argv.data(), envp.data());
  }
  // The read end stays open and is never read: writes to a full pipe then block, where a closed
  // read end would bring SIGPIPE.
  if (stalled_pipe_[1] >= 0) ::close(stalled_pipe_[1]);
}

Process::~Process() {
  // A child not yet collected is killed and then waited for, so that no zombie is left.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  ::unlink(out_path_.c_str());
  ::unlink(err_path_.c_str());
  if (stalled_pipe_[0] >= 0) ::close(stalled_pipe_[0]);
}

void Process::Signal(int signal_number) {
  // After the child is collected its number may belong to another process, and kill with -1 would
  // reach every process it is allowed to signal.
  if (pid_ > 0) ::kill(pid_, signal_number);
}

int Process::Wait() {
  // The child can be collected only once, so later calls return the stored code.
  if (pid_ < 0) return exit_code_;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  pid_ = -1;
  exit_code_ = ExitCodeOf(status);
  killed_by_signal_ = WIFSIGNALED(status);
  return exit_code_;
}

bool Process::Running() {
  if (pid_ < 0) return false;
  int status = 0;
  // With WNOHANG the call returns 0 at once while the child runs and its pid when it has ended.
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
  pid_ = -1;
  exit_code_ = ExitCodeOf(status);
  killed_by_signal_ = WIFSIGNALED(status);
  return false;
}

void Process::WaitForSystemCall(long number) {
  const std::string path = "/proc/" + std::to_string(pid_) + "/syscall";
  // The blank ends the number, so that waiting for call 1 is not satisfied by "17 ".
  const std::string wanted = std::to_string(number) + " ";
  for (int tries = 0; Running(); ++tries) {
    const std::optional<std::string> call = ReadFileBytes(path);
    // Gives up after about a second of tries if the file cannot be read. The caller is not told
    // whether the call was seen, the program ended or the wait was given up.
    if (!call && tries >= 1000) return;
    if (call && call->starts_with(wanted)) return;
    ::usleep(1000);
  }
}

bool Process::WaitWithin(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The program is looked at before the clock, so one that has ended counts as in time even if the
  // limit has just passed.
  while (Running()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    ::usleep(2000);
  }
  return true;
}

// Also returns when the program ends without writing text, so the caller must still check what was
// written.
void Process::WaitForErr(const std::string& text) {
  while (Err().find(text) == std::string::npos && Running()) ::usleep(1000);
}

void Process::WaitForOut(const std::string& text) {
  while (Out().find(text) == std::string::npos && Running()) ::usleep(1000);
}

std::string Process::Out() const {
  return ReadFileBytes(out_path_).value_or("");
}

std::string Process::Err() const {
  return ReadFileBytes(err_path_).value_or("");
}

ProcessResult RunProcess(const std::string& program,
                         const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  Process process(program, args, options);
  ProcessResult result;
  // Waits before reading, so that the captured output is complete.
  result.exit_code = process.Wait();
  result.out = process.Out();
  result.err = process.Err();
  return result;
}

ProcessResult RunProcessWithin(std::chrono::milliseconds limit,
                               const std::string& program,
                               const std::vector<std::string>& args,
                               const ProcessOptions& options) {
  Process process(program, args, options);
  ProcessResult result;
  if (!process.WaitWithin(limit)) {
    // The signal reaches only the started process, not children of its own. What was written up to
    // then is still returned, with kHung in place of the exit code.
    process.Signal(SIGKILL);
    process.Wait();
    result.exit_code = kHung;
  } else {
    result.exit_code = process.Wait();
  }
  result.out = process.Out();
  result.err = process.Err();
  return result;
}

uid_t NobodyUid() {
  const struct passwd* entry = ::getpwnam("nobody");
  // 65534 is the usual number of nobody on Linux, for systems without an entry of that name.
  return entry != nullptr ? entry->pw_uid : 65534;
}

std::string ProgramPath(const std::string& name) {
  return std::string(GOPHERTAB_BIN_DIR) + "/" + name;
}

}  // namespace gophertab::testing
