#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <string_view>

#include "common/platform/file_system.h"
#include "common/platform/paths.h"
#include "common/platform/posix_io.h"
#include "common/platform/unique_file.h"

namespace gophertab {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

constexpr int64_t kNanosecondsPerSecond = 1000000000;

// How long TakeWriteLease asks again while the file is open elsewhere, and
// an open waits for another program's lease: 50 times 10 ms.
constexpr int kLeaseTries = 50;
constexpr long kLeasePauseNanoseconds = 10'000'000;

// The pause before a lease, or an open a lease held up, is asked again.
void PauseBeforeAskingAgain() {
  const struct timespec pause = {0, kLeasePauseNanoseconds};
  ::nanosleep(&pause, nullptr);
}

int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * kNanosecondsPerSecond +
         time.tv_nsec;
}

FileStamp StampFromStat(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
          static_cast<int64_t>(st.st_size), Nanoseconds(st.st_mtim),
          Nanoseconds(st.st_ctim)};
}

// Sets the modification time of the file open as fd; its access time is
// left as it is.
bool SetModifiedTime(int fd, int64_t modified_nanoseconds, FileError* err) {
  int64_t seconds = modified_nanoseconds / kNanosecondsPerSecond;
  int64_t rest = modified_nanoseconds % kNanosecondsPerSecond;
  if (rest < 0) {  // Before 1970: tv_nsec must not be negative.
    seconds -= 1;
    rest += kNanosecondsPerSecond;
  }
  const struct timespec times[2] = {
      {0, UTIME_OMIT}, {static_cast<time_t>(seconds), static_cast<long>(rest)}};
  if (::futimens(fd, times) != 0) return PosixError(errno, err);
  return true;
}

// A regular file open for reading, buffered.
class PosixReadableFile : public ReadableFile {
 public:
  PosixReadableFile(int fd, int64_t size)
      : fd_(fd), size_(size), buffer_(TakeBuffer()) {}
  ~PosixReadableFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (!spare_buffer) spare_buffer = std::move(buffer_);
  }

  int64_t Size() const override { return size_; }

  bool Stamp(FileStamp* stamp, FileError* err) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return PosixError(errno, err);
    *stamp = StampFromStat(st);
    return true;
  }

  bool SetModified(int64_t modified_nanoseconds, FileError* err) override {
    return SetModifiedTime(fd_, modified_nanoseconds, err);
  }

  bool Read(char* buf, size_t n, size_t* got, FileError* err) override {
    *got = 0;
    if (n == 0) return true;
    if (start_ == end_) {
      if (n >= kBufferSize) return ReadFromFile(buf, n, got, err);
      start_ = 0;
      end_ = 0;
      size_t filled = 0;
      if (!ReadFromFile(buffer_.get(), kBufferSize, &filled, err)) return false;
      end_ = filled;
    }
    *got = std::min(n, end_ - start_);
    std::memcpy(buf, buffer_.get() + start_, *got);
    start_ += *got;
    return true;
  }

  bool Close(FileError* err) override {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return PosixError(errno, err);
    return true;
  }

 private:
  bool ReadFromFile(char* buf, size_t n, size_t* got, FileError* err) {
    ssize_t r = ReadRetrying(fd_, buf, n);
    // Opened with O_NONBLOCK (OpenRegularFile), which no regular file here
    // heeds; one that does is read blocking from then on.
    if (r < 0 && errno == EAGAIN && ::fcntl(fd_, F_SETFL, 0) == 0) {
      r = ReadRetrying(fd_, buf, n);
    }
    if (r < 0) return PosixError(errno, err);
    *got = static_cast<size_t>(r);
    return true;
  }

  // The buffer of the file closed last is kept for the next one: the menu
  // builder opens many small files one after another, and a fresh 64 KiB
  // allocation for each costs as much as all our own work on the file.
  static inline thread_local std::unique_ptr<char[]> spare_buffer;

  static std::unique_ptr<char[]> TakeBuffer() {
    if (spare_buffer) return std::move(spare_buffer);
    return std::make_unique_for_overwrite<char[]>(kBufferSize);
  }

  int fd_;
  int64_t size_;
  std::unique_ptr<char[]> buffer_;
  size_t start_ = 0;
  size_t end_ = 0;
};

class PosixWritableFile : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  // An unclosed file is flushed and closed without a report.
  ~PosixWritableFile() override {
    if (fd_ >= 0) {
      FileError err;
      (void)Close(&err);
    }
  }

  bool Write(std::string_view data, FileError* err) override {
    if (buffer_.size() + data.size() <= kBufferSize) {
      buffer_.append(data);
      return true;
    }
    if (!FlushBuffer(err)) return false;
    if (data.size() >= kBufferSize) return WriteAll(fd_, data, err);
    buffer_.append(data);
    return true;
  }

  bool Sync(FileError* err) override {
    if (!FlushBuffer(err)) return false;
    if (::fsync(fd_) != 0) return PosixError(errno, err);
    return true;
  }

  bool Close(FileError* err) override {
    bool flushed = FlushBuffer(err);
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && flushed) return PosixError(errno, err);
    return flushed;
  }

  bool SetMode(int mode, FileError* err) override {
    if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) {
      return PosixError(errno, err);
    }
    return true;
  }

  bool SetModified(int64_t modified_nanoseconds, FileError* err) override {
    return FlushBuffer(err) && SetModifiedTime(fd_, modified_nanoseconds, err);
  }

 private:
  bool FlushBuffer(FileError* err) {
    bool written = WriteAll(fd_, buffer_, err);
    buffer_.clear();
    return written;
  }

  int fd_;
  std::string buffer_;
};

class PosixFileLock : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  ~PosixFileLock() override { ::close(fd_); }

 private:
  int fd_;
};

// A write lease on an open descriptor. The lease is broken by a signal to
// its holder (SIGIO), whose default action ends the process: it is
// ignored while the lease is held, and whether the lease was broken is
// asked of the kernel (F_GETLEASE) instead.
class PosixFileLease : public FileLease {
 public:
  PosixFileLease(int fd, const struct sigaction& saved_sigio)
      : fd_(fd), saved_sigio_(saved_sigio) {}
  ~PosixFileLease() override {
    ::close(fd_);
    ::sigaction(SIGIO, &saved_sigio_, nullptr);
  }

  bool Broken() override { return ::fcntl(fd_, F_GETLEASE) != F_WRLCK; }

 private:
  int fd_;
  struct sigaction saved_sigio_;
};

// The directory that holds path, for opening it.
std::string DirectoryOf(const std::string& path) {
  std::string directory = DirectoryPart(path);
  if (directory.empty()) return ".";
  if (directory.size() > 1) directory.pop_back();
  return directory;
}

// Opens path for reading without waiting on what it finds: O_NONBLOCK, so
// that the open of a FIFO returns at once, and refused unless it is a
// regular file. O_NONBLOCK stays set: it changes nothing for a regular
// file's reads on Linux, and clearing it was one more system call per file
// (a tenth of menumill's); a read that answers EAGAIN all the same clears
// it then and reads again (PosixReadableFile).
// extra_flags adds O_NOFOLLOW where a link is refused too. -1 with *err;
// errno tells why when the open itself failed.
int OpenRegularFile(const std::string& path, int extra_flags, struct stat* st,
                    FileError* err) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extra_flags);
  } while (fd < 0 && errno == EINTR && RetryAfterInterrupt());
  if (fd < 0) {
    const int open_error = errno;
    PosixError(open_error, err);
    errno = open_error;
    return -1;
  }
  if (::fstat(fd, st) != 0) {
    PosixError(errno, err);
  } else if (S_ISDIR(st->st_mode)) {
    *err = {FileErrorKind::kOther, std::string(kDirectoryReason)};
  } else if (!S_ISREG(st->st_mode)) {
    *err = {FileErrorKind::kOther, std::string(kNotRegularFileReason)};
  } else {
    return fd;
  }
  ::close(fd);
  errno = 0;
  return -1;
}

std::unique_ptr<ReadableFile> OpenReadable(const std::string& path,
                                           int extra_flags, FileError* err) {
  struct stat st;
  const int fd = OpenRegularFile(path, extra_flags, &st, err);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixReadableFile>(fd, st.st_size);
}

// Whether the file system of device is /proc, whose files tell of the
// system (a kernel log, a process's memory) and are never published. The
// answer for the device asked last is kept: a tree lies on few devices.
bool IsProcFile(int fd, dev_t device) {
  // Per thread: menumill's directory workers open files at once.
  static thread_local dev_t last_device = 0;
  static thread_local bool last_is_proc = false;
  static thread_local bool asked = false;
  if (asked && device == last_device) return last_is_proc;
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return true;  // Unknown: not published.
  last_device = device;
  last_is_proc = fs.f_type == PROC_SUPER_MAGIC;
  asked = true;
  return last_is_proc;
}

// Whether everyone may search every directory on the real path of the open
// file fd, as the kernel names it (/proc/self/fd): a server running as
// another user reaches the file only so. A path that cannot be told counts
// as not reachable.
bool EveryoneMayReach(int fd) {
  char fd_path[32];
  std::snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d", fd);
  char real_path[PATH_MAX];
  const ssize_t got = ::readlink(fd_path, real_path, sizeof real_path);
  if (got <= 0 || static_cast<size_t>(got) >= sizeof real_path ||
      real_path[0] != '/') {
    return false;
  }
  std::string directory(real_path, static_cast<size_t>(got));
  for (;;) {
    directory.resize(std::max<size_t>(directory.rfind('/'), 1));
    struct stat st;
    if (::stat(directory.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
      return false;
    }
    if (directory == "/") return true;
  }
}

std::unique_ptr<ReadableFile> OpenPublished(const std::string& path,
                                            bool through_link, bool* not_served,
                                            FileError* err) {
  *not_served = false;
  struct stat st;
  // O_NOCTTY: a terminal put in the file's place never becomes ours.
  const int fd = OpenRegularFile(path, O_NOCTTY, &st, err);
  if (fd < 0) {
    const int open_error = errno;
    if (err->text == kNotRegularFileReason || err->text == kDirectoryReason) {
      *not_served = true;
      *err = {FileErrorKind::kOther, std::string(kNotRegularFileReason)};
    } else if (open_error == EACCES && ::stat(path.c_str(), &st) == 0 &&
               (st.st_mode & S_IROTH) == 0) {
      *not_served = true;
      *err = {FileErrorKind::kOther, std::string(kNotReadableByEveryoneReason)};
    }
    return nullptr;
  }
  if ((st.st_mode & S_IROTH) == 0) {
    *not_served = true;
    *err = {FileErrorKind::kOther, std::string(kNotReadableByEveryoneReason)};
  } else if (IsProcFile(fd, st.st_dev)) {
    *not_served = true;
    *err = {FileErrorKind::kOther, std::string(kProcFileReason)};
  } else if (through_link && !EveryoneMayReach(fd)) {
    *not_served = true;
    *err = {FileErrorKind::kOther, std::string(kNotReadableByEveryoneReason)};
  } else {
    return std::make_unique<PosixReadableFile>(fd, st.st_size);
  }
  ::close(fd);
  return nullptr;
}

// A directory held by an O_PATH descriptor: enough to enter it, to open
// what lies in it and to ask for its mode, with no permission to read it.
class PosixDirectoryHandle : public DirectoryHandle {
 public:
  ~PosixDirectoryHandle() override { ::close(fd_); }

  // Opens name relative to the directory at (or AT_FDCWD), with extra_flags
  // (O_NOFOLLOW for an entry of a walked directory). nullptr with *err.
  static std::unique_ptr<DirectoryHandle> Open(int at, const char* name,
                                               int extra_flags,
                                               FileError* err) {
    int fd;
    do {
      fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | extra_flags);
    } while (fd < 0 && errno == EINTR && RetryAfterInterrupt());
    const bool entry = (extra_flags & O_NOFOLLOW) != 0;
    if (fd < 0) {
      // A link (ELOOP), a file (ENOTDIR) or nothing (ENOENT) where the
      // listing showed a directory: swapped or gone since.
      if (entry && (errno == ELOOP || errno == ENOTDIR || errno == ENOENT)) {
        *err = {FileErrorKind::kOther, std::string(kNotDirectoryReason)};
      } else {
        PosixError(errno, err);
      }
      return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      PosixError(errno, err);
      ::close(fd);
      return nullptr;
    }
    return std::unique_ptr<DirectoryHandle>(new PosixDirectoryHandle(fd, st));
  }

  DirectoryIdentity Identity() const override { return identity_; }
  bool EveryoneMayEnter() const override { return (mode_ & S_IXOTH) != 0; }
  bool OwnerMayWrite() const override { return (mode_ & S_IWUSR) != 0; }

  bool MakeCurrent(FileError* err) override {
    if (::fchdir(fd_) != 0) return PosixError(errno, err);
    return true;
  }

  std::unique_ptr<DirectoryHandle> OpenSubdirectory(const std::string& name,
                                                    FileError* err) override {
    return Open(fd_, name.c_str(), O_NOFOLLOW, err);
  }

  std::unique_ptr<DirectoryHandle> OpenParent(FileError* err) override {
    return Open(fd_, "..", 0, err);
  }

 private:
  PosixDirectoryHandle(int fd, const struct stat& st)
      : fd_(fd),
        identity_{static_cast<uint64_t>(st.st_dev),
                  static_cast<uint64_t>(st.st_ino)},
        mode_(st.st_mode) {}

  int fd_;
  DirectoryIdentity identity_;
  mode_t mode_;
};

enum class EntryState { kFilled, kVanished, kFailed };

// Fills the kinds of an entry. The type the listing gives settles a regular
// file and every other kind but a directory (whose mode tells read_only), a
// symbolic link (whose target tells its kind) and an entry of unknown type:
// those are looked up by lstat, and a link followed. kVanished when a
// looked-up entry was removed meanwhile.
EntryState FillEntryKinds(int directory_fd, unsigned char type,
                          DirectoryEntry* entry, FileError* err) {
  entry->hidden = entry->name.front() == '.';
  if (type == DT_REG) {
    entry->is_regular = true;
    return EntryState::kFilled;
  }
  if (type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN) {
    entry->system = true;
    return EntryState::kFilled;
  }
  struct stat st;
  if (::fstatat(directory_fd, entry->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) !=
      0) {
    if (errno == ENOENT) return EntryState::kVanished;
    PosixError(errno, err);
    return EntryState::kFailed;
  }
  bool is_link = S_ISLNK(st.st_mode);
  entry->is_link = is_link;
  if (is_link && ::fstatat(directory_fd, entry->name.c_str(), &st, 0) != 0) {
    entry->system = true;  // A dangling link.
    return EntryState::kFilled;
  }
  if (S_ISREG(st.st_mode)) {
    entry->is_regular = true;
  } else if (S_ISDIR(st.st_mode) && !is_link) {
    entry->is_directory = true;
    entry->read_only = (st.st_mode & S_IWUSR) == 0;
  } else {
    entry->system = true;
  }
  return EntryState::kFilled;
}

class PosixFileSystemImpl : public FileSystem {
 public:
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path,
                                               FileError* err) override {
    // EWOULDBLOCK: another program holds a write lease on the file (a
    // Tabfill about to delete it), which it gives up within moments.
    for (int tries = 1;; ++tries) {
      std::unique_ptr<ReadableFile> file = OpenReadable(path, 0, err);
      if (file || errno != EWOULDBLOCK || tries == kLeaseTries) return file;
      PauseBeforeAskingAgain();
    }
  }

  std::unique_ptr<ReadableFile> OpenForComparing(const std::string& path,
                                                 FileError* err) override {
    return OpenReadable(path, O_NOFOLLOW, err);
  }

  std::unique_ptr<ReadableFile> OpenOwnFile(const std::string& path,
                                            FileError* err) override {
    struct stat st;
    const int fd = OpenRegularFile(path, O_NOFOLLOW, &st, err);
    if (fd < 0) {
      if (err->kind != FileErrorKind::kMissing) {
        *err = {FileErrorKind::kNotPermitted, std::string(kNotOwnFileReason)};
      }
      return nullptr;
    }
    if (st.st_uid != ::geteuid()) {
      ::close(fd);
      *err = {FileErrorKind::kNotPermitted, std::string(kNotOwnFileReason)};
      return nullptr;
    }
    return std::make_unique<PosixReadableFile>(fd, st.st_size);
  }

  std::unique_ptr<ReadableFile> OpenForPublishing(const std::string& path,
                                                  bool through_link,
                                                  bool* not_served,
                                                  FileError* err) override {
    return OpenPublished(path, through_link, not_served, err);
  }

  std::unique_ptr<WritableFile> CreateUnique(const std::string& path, int mode,
                                             std::string* created_path,
                                             FileError* err) override {
    int fd =
        CreateUniqueFile(path, static_cast<mode_t>(mode), created_path, err);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixWritableFile>(fd);
  }

  std::unique_ptr<WritableFile> CreateNew(const std::string& path, int mode,
                                          FileError* err) override {
    int fd;
    do {
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR && RetryAfterInterrupt());
    if (fd < 0) {
      PosixError(errno, err);
      return nullptr;
    }
    return std::make_unique<PosixWritableFile>(fd);
  }

  bool RemoveFile(const std::string& path, FileError* err) override {
    if (::unlink(path.c_str()) != 0) return PosixError(errno, err);
    return true;
  }

  bool SetFileMode(const std::string& path, int mode, FileError* err) override {
    // Through a descriptor, so that the file checked is the file changed;
    // O_NONBLOCK, so that a FIFO put in its place cannot block the open.
    int fd =
        ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return PosixError(errno, err);
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    int error = errno;
    if (ok && !S_ISREG(st.st_mode)) {
      ok = false;
      error = EINVAL;
    }
    if (ok && (st.st_mode & 07777) != static_cast<mode_t>(mode)) {
      ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
      error = errno;
    }
    ::close(fd);
    if (!ok) return PosixError(error, err);
    return true;
  }

  bool Rename(const std::string& from, const std::string& to,
              FileError* err) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return PosixError(errno, err);
    return true;
  }

  bool RenameNoReplace(const std::string& from, const std::string& to,
                       FileError* err) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                    RENAME_NOREPLACE) == 0) {
      return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return PosixError(errno, err);
    // A file system without that rename: a link fails as well when to
    // exists.
    if (::link(from.c_str(), to.c_str()) != 0) return PosixError(errno, err);
    if (::unlink(from.c_str()) != 0) return PosixError(errno, err);
    return true;
  }

  bool ReplaceDisposable(const std::string& from, const std::string& to,
                         FileError* err) override {
    struct stat st;
    if (::lstat(to.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                    RENAME_EXCHANGE) != 0) {
      return Rename(from, to, err);
    }
    if (::unlink(from.c_str()) != 0) return PosixError(errno, err);
    return true;
  }

  bool SyncDirectoryOf(const std::string& path, FileError* err) override {
    int fd =
        ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return PosixError(errno, err);
    // EINVAL: a file system that cannot sync a directory; nothing to wait for.
    bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    int sync_error = errno;
    ::close(fd);
    if (!synced) return PosixError(sync_error, err);
    return true;
  }

  bool ResolvedPath(const std::string& path, std::string* resolved,
                    FileError* err) override {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return PosixError(errno, err);
    *resolved = real;
    std::free(real);
    return true;
  }

  std::unique_ptr<DirectoryHandle> OpenDirectory(const std::string& path,
                                                 FileError* err) override {
    return PosixDirectoryHandle::Open(AT_FDCWD, path.c_str(), 0, err);
  }

  bool CurrentDirectory(std::string* path, FileError* err) override {
    return CurrentWorkingDirectory(path, err);
  }

  bool ChangeDirectory(const std::string& path, FileError* err) override {
    if (::chdir(path.c_str()) != 0) return PosixError(errno, err);
    return true;
  }

  bool ListDirectory(const std::string& path,
                     std::vector<DirectoryEntry>* entries,
                     FileError* err) override {
    entries->clear();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return PosixError(errno, err);
    bool ok = true;
    while (ok) {
      errno = 0;
      struct dirent* dirent = ::readdir(dir);
      if (dirent == nullptr) {
        if (errno != 0) ok = PosixError(errno, err);
        break;
      }
      DirectoryEntry entry;
      entry.name = dirent->d_name;
      if (entry.name == "." || entry.name == "..") continue;
      EntryState state =
          FillEntryKinds(::dirfd(dir), dirent->d_type, &entry, err);
      if (state == EntryState::kFilled) entries->push_back(std::move(entry));
      ok = state != EntryState::kFailed;
    }
    ::closedir(dir);
    if (!ok) {
      entries->clear();
      return false;
    }
    // Sorted by index, so that the sort moves four bytes, not an entry.
    std::vector<uint32_t> order(entries->size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [entries](uint32_t a, uint32_t b) {
      return (*entries)[a].name < (*entries)[b].name;
    });
    std::vector<DirectoryEntry> sorted;
    sorted.reserve(order.size());
    for (uint32_t i : order) sorted.push_back(std::move((*entries)[i]));
    *entries = std::move(sorted);
    return true;
  }

  bool ListOwnFiles(const std::string& path, std::vector<OwnFileFacts>* files,
                    FileError* err) override {
    files->clear();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return PosixError(errno, err);
    const uid_t own_user = ::geteuid();
    bool ok = true;
    for (;;) {
      errno = 0;
      struct dirent* dirent = ::readdir(dir);
      if (dirent == nullptr) {
        if (errno != 0) ok = PosixError(errno, err);
        break;
      }
      if (dirent->d_type != DT_REG && dirent->d_type != DT_UNKNOWN) continue;
      struct stat st;
      if (::fstatat(::dirfd(dir), dirent->d_name, &st, AT_SYMLINK_NOFOLLOW) !=
              0 ||
          !S_ISREG(st.st_mode) || st.st_uid != own_user) {
        continue;
      }
      files->push_back({.name = dirent->d_name,
                        .disk_bytes = static_cast<int64_t>(st.st_blocks) * 512,
                        .modified_seconds = st.st_mtim.tv_sec});
    }
    ::closedir(dir);
    if (!ok) files->clear();
    return ok;
  }

  std::unique_ptr<FileLock> LockExclusive(const std::string& path,
                                          FileError* err) override {
    const int fd = OpenLockFile(path, err);
    if (fd < 0) return nullptr;
    int error = EINTR;
    // A stop that came before the wait ends it as one that comes during it.
    while (RetryAfterInterrupt()) {
      if (::flock(fd, LOCK_EX) == 0) return std::make_unique<PosixFileLock>(fd);
      error = errno;
      if (error != EINTR) break;
    }
    PosixError(error, err);
    ::close(fd);
    return nullptr;
  }

  bool IsRegularOrMissing(const std::string& path, FileError* err) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      return errno == ENOENT || PosixError(errno, err);
    }
    if (S_ISREG(st.st_mode)) return true;
    err->kind = FileErrorKind::kOther;
    err->text = kNotRegularFileReason;
    return false;
  }

  bool StampOf(const std::string& path, FileStamp* stamp,
               FileError* err) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return PosixError(errno, err);
    *stamp = StampFromStat(st);
    return true;
  }

  std::unique_ptr<FileLease> TakeWriteLease(const std::string& path,
                                            bool* held_open,
                                            FileError* err) override {
    *held_open = false;
    struct stat st;
    const int fd = OpenRegularFile(path, 0, &st, err);
    if (fd < 0) return nullptr;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved;
    ::sigaction(SIGIO, &ignore, &saved);
    // EAGAIN: the file is open elsewhere (or mapped, or being executed).
    // A program that only looks at the file (another Tabfill checking that
    // it is there) closes it at once, so the lease is asked again for a
    // while; a writer still appending holds it open throughout.
    int error = 0;
    for (int tries = 1;; ++tries) {
      if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
        return std::make_unique<PosixFileLease>(fd, saved);
      }
      error = errno;
      if (error != EAGAIN || tries == kLeaseTries) break;
      PauseBeforeAskingAgain();
    }
    *held_open = error == EAGAIN;
    PosixError(error, err);
    ::close(fd);
    ::sigaction(SIGIO, &saved, nullptr);
    return nullptr;
  }

  bool RemoveOwnFileUnchangedSince(const std::string& path,
                                   int64_t unchanged_since_nanoseconds,
                                   bool* removed, FileError* err) override {
    *removed = false;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      return errno == ENOENT || PosixError(errno, err);
    }
    const int64_t last_change =
        std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim));
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        last_change >= unchanged_since_nanoseconds) {
      return true;
    }
    if (::unlink(path.c_str()) != 0) {
      return errno == ENOENT || PosixError(errno, err);
    }
    *removed = true;
    return true;
  }

  std::unique_ptr<FileLock> TryLockExclusive(const std::string& path,
                                             bool* busy,
                                             FileError* err) override {
    *busy = false;
    const int fd = OpenLockFile(path, err);
    if (fd < 0) return nullptr;
    auto lock = std::make_unique<PosixFileLock>(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      *busy = errno == EWOULDBLOCK;
      PosixError(errno, err);
      return nullptr;
    }
    return lock;
  }

 private:
  // The lock file, open for reading only, so that every user who may read
  // it can lock it, whoever made it. A missing one is made (exclusively,
  // so that no link is followed) with mode 0644 whatever the umask, where
  // the owner may change the mode.
  static int OpenLockFile(const std::string& path, FileError* err) {
    struct stat st;
    for (;;) {
      const int fd = OpenRegularFile(path, O_NOFOLLOW, &st, err);
      if (fd >= 0 || errno != ENOENT) return fd;
      const int created =
          ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (created >= 0) {
        (void)::fchmod(created, 0644);
        return created;
      }
      if (errno != EEXIST) {
        PosixError(errno, err);
        return -1;
      }
      // Made by another run meanwhile: open that one.
    }
  }
};

}  // namespace

FileSystem* PosixFileSystem() {
  static PosixFileSystemImpl* file_system = new PosixFileSystemImpl;
  return file_system;
}

namespace {

// Standard output whose Close also lets go of the connection it leads to:
// descriptor 1, and standard input and error where they are the same open
// file (a server's socket, as inetd hands it over), are put on /dev/null. A
// server or client waits for every descriptor of the connection to close,
// so the answer ends when it is written, not when the process ends.
class PosixStandardOutputFile : public PosixWritableFile {
 public:
  PosixStandardOutputFile() : PosixWritableFile(STDOUT_FILENO) {}

  bool Close(FileError* err) override {
    struct stat out;
    const bool known = ::fstat(STDOUT_FILENO, &out) == 0;
    const bool closed = PosixWritableFile::Close(err);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return closed;
    for (const int fd : {STDIN_FILENO, STDERR_FILENO}) {
      struct stat st;
      if (known && ::fstat(fd, &st) == 0 && st.st_dev == out.st_dev &&
          st.st_ino == out.st_ino) {
        (void)::dup2(null, fd);
      }
    }
    (void)::dup2(null, STDOUT_FILENO);
    if (null > STDERR_FILENO) ::close(null);
    return closed;
  }
};

}  // namespace

std::unique_ptr<WritableFile> PosixStandardOutput() {
  return std::make_unique<PosixStandardOutputFile>();
}

}  // namespace gophertab
