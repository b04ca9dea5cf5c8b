#include "common/platform/posix_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace gophertab {

bool PosixError(int error_number, std::string* err) {
  *err = std::strerror(error_number);
  return false;
}

bool WriteAll(int fd, std::string_view data, std::string* err) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return PosixError(errno, err);
    }
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace gophertab
