// The process's surroundings: environment variables, its own program file,
// a clock, and the stop signals. A POSIX implementation and a fake
// (common/testing/fake_environment.h).

#ifndef COMMON_PLATFORM_ENVIRONMENT_H_
#define COMMON_PLATFORM_ENVIRONMENT_H_

#include <cstdint>
#include <optional>
#include <string>

namespace gophertab {

class Environment {
 public:
  virtual ~Environment() = default;

  // The variable's value; nullopt when it is not set.
  virtual std::optional<std::string> Variable(const std::string& name) = 0;
  // The full path of the running program file (/proc/self/exe, else argv[0]
  // resolved against the current directory and PATH). False with *err set
  // when it cannot be found.
  virtual bool ProgramPath(std::string* path, std::string* err) = 0;
  // Microseconds of a monotonic clock.
  virtual int64_t NowMicros() = 0;
  // Waits that long, or less when a signal arrives.
  virtual void Sleep(int64_t micros) = 0;
  // Microseconds since 1970 (UTC) of the system's clock, for times that
  // outlive the process.
  virtual int64_t WallClockMicros() = 0;
  // The process's id.
  virtual int64_t ProcessId() = 0;
  // The user whose rights the process has (its effective user id).
  virtual int64_t EffectiveUserId() = 0;
  // The number of the first SIGINT, SIGTERM or SIGHUP received since the
  // start, else 0 (PendingStopSignalOfProcess of stop_signals.h).
  virtual int PendingStopSignal() = 0;
};

// The real environment. argv0 is main's argv[0], for when /proc/self/exe
// cannot be read. The first call also opens /dev/null on closed standard
// descriptors 0, 1 and 2, the wrong way round, so that they stay taken and
// a read or write on them still fails. The stop signals' handling is
// installed apart from it (InstallStopSignalHandling of stop_signals.h).
Environment* PosixEnvironment(const char* argv0);

}  // namespace gophertab

#endif  // COMMON_PLATFORM_ENVIRONMENT_H_
