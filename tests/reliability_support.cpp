#include "tests/reliability_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tests/process_harness.h"

namespace gophertab::testing {

bool HaveFiuRun() {
  return ::access("/usr/bin/fiu-run", X_OK) == 0 &&
         (PathExists("/usr/lib/fiu/fiu_posix_preload.so") ||
          PathExists("/usr/lib/x86_64-linux-gnu/fiu/fiu_posix_preload.so"));
}

bool RunningAsRoot() { return ::geteuid() == 0; }

bool LongVariant() {
  const char* value = std::getenv("GOPHERTAB_RELIABILITY_LONG");
  return value != nullptr && std::string(value) == "1";
}

void MakeDeepDirectories(const std::string& top, const std::string& name,
                         int depth) {
  const int top_fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  if (top_fd < 0) throw std::runtime_error("cannot open " + top);
  int fd = top_fd;
  for (int i = 0; i < depth; ++i) {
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
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace gophertab::testing
