/*
 * Answers yes-or-no questions about the machine and its files, runs a program under a deadline,
 * and builds and removes directory trees too deep for one path. The tree functions throw
 * std::runtime_error on failure, while a hang is recorded as a test failure and the result is
 * still returned.
 */
#include "tests/reliability_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "tests/process_harness.h"

namespace gophertab::testing {

bool HaveFiuRun() {
  return ::access("/usr/bin/fiu-run", X_OK) == 0 &&
         (PathExists("/usr/lib/fiu/fiu_posix_preload.so") ||
          PathExists("/usr/lib/x86_64-linux-gnu/fiu/fiu_posix_preload.so"));
}

bool RunningAsRoot() { return ::geteuid() == 0; }

ProcessResult RunBounded(const std::string& program,
                         const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  constexpr auto kSafetyTimeout = std::chrono::seconds(30);
  Process process(program, args, options);
  const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
  while (process.Running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Asked again because the program may have ended just as the deadline passed; only one still
  // running is killed, so that Wait below can return.
  const bool hung = process.Running();
  if (hung) process.Signal(SIGKILL);
  ProcessResult result;
  result.exit_code = process.Wait();
  result.out = process.Out();
  result.err = process.Err();
  EXPECT_FALSE(hung) << "still running after the safety timeout";
  return result;
}

bool LongVariant() {
  const char* value = std::getenv("GOPHERTAB_RELIABILITY_LONG");
  // Unset is checked first, since a std::string must not be built from null; "0", "yes" or an
  // empty value count as no.
  return value != nullptr && std::string(value) == "1";
}

void MakeDeepDirectories(const std::string& top, const std::string& name,
                         int depth) {
  const int top_fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  if (top_fd < 0) throw std::runtime_error("cannot open " + top);
  int fd = top_fd;
  for (int i = 0; i < depth; ++i) {
    // Each step names one directory relative to the open parent, so the path passed never grows:
    // depth 3 with name "d" yields top/d/d/d.
    if (::mkdirat(fd, name.c_str(), 0755) != 0) {
      throw std::runtime_error("mkdirat failed");
    }
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    if (next < 0) throw std::runtime_error("openat failed");
    fd = next;
  }
  ::close(fd);
}

void RemoveTree(const std::string& path) {
  // GNU rm walks by descriptors: no depth or path length stops it.
  if (RunProcess("/bin/rm", {"-rf", "--", path}).exit_code != 0) {
    throw std::runtime_error("cannot remove " + path);
  }
}

bool PathExists(const std::string& path) {
  struct stat st;
  // Any lstat failure, not just a missing name, reads as absent.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace gophertab::testing
