// The POSIX helpers that the platform's classes share. Private to
// common/platform/.

#ifndef COMMON_PLATFORM_POSIX_IO_H_
#define COMMON_PLATFORM_POSIX_IO_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace gophertab {

// The one place where an errno value becomes the project's error text:
// sets *err to the system's reason and answers false.
bool PosixError(int error_number, std::string* err);

// Writes all of data to fd, retrying interrupted and partial writes.
bool WriteAll(int fd, std::string_view data, std::string* err);

// read(2), retried while interrupted; errno as read left it.
ssize_t ReadRetrying(int fd, char* buf, size_t n);

// The current working directory, however long.
bool CurrentWorkingDirectory(std::string* path, std::string* err);

}  // namespace gophertab

#endif  // COMMON_PLATFORM_POSIX_IO_H_
