/*
 * Answers questions about the running process through POSIX calls, by way of one object made on
 * the first request and kept until the process ends. Making it first fills closed standard
 * descriptors, so that request belongs before the program opens files of its own. The program's
 * path comes from the kernel's link, and from argv[0] with the current directory and PATH only
 * when that link cannot be used.
 */
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/platform/environment.h"
#include "common/platform/paths.h"
#include "common/platform/posix_io.h"
#include "common/platform/stop_signals.h"

namespace gophertab {

namespace {

// So that no file opened later takes descriptor 0, 1 or 2. /dev/null is
// opened the other way round (read-only for output), so that a write to a
// closed output still fails: output that went nowhere must not end with 0.
void OpenNullOnClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // The lowest free descriptor is fd itself: those below are open.
      ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    }
  }
}

// The regular file test matters because directories carry execute bits too; access judges by the
// real user id, not the effective one.
bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

class PosixEnvironmentImpl : public Environment {
 public:
  explicit PosixEnvironmentImpl(const char* argv0) : argv0_(argv0) {}

  std::optional<std::string> Variable(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    // A variable set to nothing gives an empty string, not nullopt; PortFromEnvironment relies on
    // the difference.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  bool ProgramPath(std::string* path, std::string* err) override {
    std::string buffer(PATH_MAX, '\0');
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink cuts a long path silently, so a full buffer may hold only part of it and is not
    // used.
    if (length > 0 && static_cast<size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<size_t>(length));
      *path = std::move(buffer);
      return true;
    }
    return ProgramPathFromArgv0(path, err);
  }

  int64_t NowMicros() override {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
  }

  void Sleep(int64_t micros) override {
    // tv_nsec must stay below one second: 2500000 micros become 2 s and 500000000 ns.
    const struct timespec pause = {
        static_cast<time_t>(micros / 1'000'000),
        static_cast<long>(micros % 1'000'000) * 1000};
    ::nanosleep(&pause, nullptr);  // A signal cuts it short.
  }

  int64_t WallClockMicros() override {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
  }

  int64_t ProcessId() override { return ::getpid(); }
  int64_t EffectiveUserId() override { return ::geteuid(); }

  int PendingStopSignal() override { return PendingStopSignalOfProcess(); }

 private:
  bool ProgramPathFromArgv0(std::string* path, std::string* err) {
    std::string cwd;
    if (!CurrentWorkingDirectory(&cwd, err)) return false;
    // A name with a slash is not searched for in PATH; it is joined to the directory current now,
    // so a relative one needs this call before any change of directory.
    if (argv0_.find('/') != std::string::npos) {
      *path = FullPath(cwd, argv0_);
      return true;
    }
    const char* search_path = std::getenv("PATH");
    std::string_view rest = search_path != nullptr ? search_path : "";
    while (!argv0_.empty()) {
      size_t colon = rest.find(':');
      std::string_view directory = rest.substr(0, colon);
      // An empty PATH element means the current directory, and a relative one is resolved against
      // cwd.
      std::string candidate = FullPath(
          cwd, std::string(directory.empty() ? "." : directory) + "/" + argv0_);
      if (IsExecutableFile(candidate)) {
        *path = std::move(candidate);
        return true;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    *err = "program file not found";
    return false;
  }

  std::string argv0_;
};

}  // namespace

Environment* PosixEnvironment(const char* argv0) {
  // Set up once, even with several threads calling; the argv0 of later calls is ignored.
  static PosixEnvironmentImpl* environment = [argv0] {
    OpenNullOnClosedStandardDescriptors();
    return new PosixEnvironmentImpl(argv0 != nullptr ? argv0 : "");
  }();
  return environment;
}

}  // namespace gophertab
