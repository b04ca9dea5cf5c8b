// The POSIX helpers that the platform's classes share. Private to
// common/platform/.

#ifndef COMMON_PLATFORM_POSIX_IO_H_
#define COMMON_PLATFORM_POSIX_IO_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "common/platform/file_system.h"
#include "common/platform/stop_signals.h"

namespace gophertab {

// The one place where an errno value becomes the project's form: sets *err
// to the system's reason (and for a file operation the kind of failure) and
// answers false.
bool PosixError(int error_number, std::string* err);
bool PosixError(int error_number, FileError* err);

// Whether a call that a signal interrupted (EINTR) is to be made again: yes
// unless a stop signal has arrived, so that a stop ends any wait. The stop
// handlers are installed without SA_RESTART for that (stop_signals.h).
inline bool RetryAfterInterrupt() { return PendingStopSignalOfProcess() == 0; }

// Writes all of data to fd, retrying partial writes and interrupted ones
// (RetryAfterInterrupt).
bool WriteAll(int fd, std::string_view data, std::string* err);
bool WriteAll(int fd, std::string_view data, FileError* err);

// read(2), retried while interrupted (RetryAfterInterrupt); errno as read
// left it.
ssize_t ReadRetrying(int fd, char* buf, size_t n);

// The current working directory, however long.
bool CurrentWorkingDirectory(std::string* path, std::string* err);
bool CurrentWorkingDirectory(std::string* path, FileError* err);

}  // namespace gophertab

#endif  // COMMON_PLATFORM_POSIX_IO_H_
