/*
 * Wraps POSIX calls so that interrupted or partial work is carried on and failures come back as
 * false with an error filled in. The templates hold each loop once, and the error's type picks the
 * PosixError overload. Both overloads return false, so a failing branch can return the call
 * itself.
 */
#include "common/platform/posix_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace gophertab {

namespace {

FileErrorKind KindOf(int error_number) {
  switch (error_number) {
    // With ENOTDIR a parent in the path is a plain file, so nothing can exist below it.
    case ENOENT:
    case ENOTDIR:
      return FileErrorKind::kMissing;
    case EEXIST:
      return FileErrorKind::kExists;
    case EACCES:
    case EPERM:
    case EROFS:
      return FileErrorKind::kNotPermitted;
    default:
      return FileErrorKind::kOther;
  }
}

template <typename Error>
bool WriteAllOf(int fd, std::string_view data, Error* err) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR && RetryAfterInterrupt()) continue;
      return PosixError(errno, err);
    }
    // A write may be short: if 4 of 10 bytes go out, the next pass sends the other 6.
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

template <typename Error>
bool WorkingDirectoryOf(std::string* path, Error* err) {
  std::string buffer(256, '\0');
  // ERANGE means the path and its null didn't fit; a 600-byte path takes 256, 512, then 1024.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return PosixError(errno, err);
    buffer.resize(buffer.size() * 2);
  }
  // Drops the padding after the null getcwd wrote.
  buffer.resize(std::strlen(buffer.c_str()));
  *path = std::move(buffer);
  return true;
}

}  // namespace

bool PosixError(int error_number, std::string* err) {
  *err = std::strerror(error_number);
  return false;
}

bool PosixError(int error_number, FileError* err) {
  err->kind = KindOf(error_number);
  return PosixError(error_number, &err->text);
}

bool WriteAll(int fd, std::string_view data, std::string* err) {
  return WriteAllOf(fd, data, err);
}

bool WriteAll(int fd, std::string_view data, FileError* err) {
  return WriteAllOf(fd, data, err);
}

// May return fewer than n bytes; 0 is end of input.
ssize_t ReadRetrying(int fd, char* buf, size_t n) {
  ssize_t r;
  do {
    r = ::read(fd, buf, n);
  } while (r < 0 && errno == EINTR && RetryAfterInterrupt());
  return r;
}

bool CurrentWorkingDirectory(std::string* path, std::string* err) {
  return WorkingDirectoryOf(path, err);
}

bool CurrentWorkingDirectory(std::string* path, FileError* err) {
  return WorkingDirectoryOf(path, err);
}

}  // namespace gophertab
