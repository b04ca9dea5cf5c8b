#include "common/platform/posix_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace gophertab {

volatile std::sig_atomic_t pending_stop_signal = 0;

bool PosixError(int error_number, std::string* err) {
  *err = std::strerror(error_number);
  return false;
}

bool WriteAll(int fd, std::string_view data, std::string* err) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR && RetryAfterInterrupt()) continue;
      return PosixError(errno, err);
    }
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

ssize_t ReadRetrying(int fd, char* buf, size_t n) {
  ssize_t r;
  do {
    r = ::read(fd, buf, n);
  } while (r < 0 && errno == EINTR && RetryAfterInterrupt());
  return r;
}

bool CurrentWorkingDirectory(std::string* path, std::string* err) {
  std::string buffer(256, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return PosixError(errno, err);
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  *path = std::move(buffer);
  return true;
}

}  // namespace gophertab
