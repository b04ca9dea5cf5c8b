// What a program that spreads its work over threads asks of the system.

#ifndef COMMON_PLATFORM_THREADS_H_
#define COMMON_PLATFORM_THREADS_H_

#include <string>

namespace gophertab {

// The number of processors this process may run on (its affinity mask),
// at least 1.
int UsableProcessorCount();

// Gives the calling thread a current directory (and umask) of its own,
// starting as the process's, so that it may change directory without
// moving any other thread (Linux: unshare(CLONE_FS)). False with *err
// where the system cannot.
bool GiveThreadItsOwnCurrentDirectory(std::string* err);

}  // namespace gophertab

#endif  // COMMON_PLATFORM_THREADS_H_
