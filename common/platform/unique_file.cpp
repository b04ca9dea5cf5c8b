/*
 * Creates a hidden temporary file beside a target by trying random names until an exclusive open
 * succeeds. Uniqueness rests on O_EXCL and not on the letters: a name already taken costs one more
 * attempt, up to kNameAttempts, while another error ends the search at once.
 */
#include "common/platform/unique_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "common/platform/paths.h"
#include "common/platform/posix_io.h"

namespace gophertab {

namespace {

constexpr int kNameAttempts = 100;

// Random letters for a name; from the kernel's generator, else from the
// clock, the process and a counter (a name taken is only a retry).
std::string RandomLetters() {
  unsigned char bytes[kUniqueNameRandomLength];
  // GRND_NONBLOCK makes the call fail instead of wait when the kernel's generator is not ready
  // yet; a short answer takes the fallback too.
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) !=
      static_cast<ssize_t>(sizeof bytes)) {
    static std::atomic<uint64_t> counter = 0;
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    uint64_t state = static_cast<uint64_t>(now.tv_nsec) ^
                     (static_cast<uint64_t>(now.tv_sec) << 30) ^
                     (static_cast<uint64_t>(::getpid()) << 12) ^ ++counter;
    for (unsigned char& byte : bytes) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      // The top byte is used because the low bits of such a generator repeat after short periods.
      byte = static_cast<unsigned char>(state >> 56);
    }
  }
  std::string letters;
  for (unsigned char byte : bytes) {
    // There are 62 letters, so byte 200 gives index 14, the letter O.
    letters.push_back(kUniqueNameLetters[byte % kUniqueNameLetters.size()]);
  }
  return letters;
}

}  // namespace

int CreateUniqueFile(const std::string& beside, mode_t mode,
                     std::string* created_path, FileError* err) {
  const std::string prefix =
      DirectoryPart(beside) + "." + NamePart(beside) + ".";
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string path = prefix + RandomLetters() + ".tmp";
    int fd;
    // After a stop signal the loop ends with EINTR still in errno, which is then reported as the
    // failure.
    do {
      fd = ::open(path.c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR && RetryAfterInterrupt());
    if (fd >= 0) {
      *created_path = std::move(path);
      return fd;
    }
    if (errno != EEXIST) {
      PosixError(errno, err);
      return -1;
    }
  }
  PosixError(EEXIST, err);
  return -1;
}

}  // namespace gophertab
