/*
 * Two stateless wrappers over Linux calls: a processor count that falls back to 1 when the
 * affinity mask cannot be read, and a per-thread current directory.
 */
#include <sched.h>

#include <cerrno>
#include <cstring>

#include "common/platform/posix_io.h"
#include "common/platform/threads.h"

namespace gophertab {

int UsableProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

bool GiveThreadItsOwnCurrentDirectory(std::string* err) {
  if (::unshare(CLONE_FS) == 0) return true;
  *err = std::strerror(errno);
  return false;
}

}  // namespace gophertab
