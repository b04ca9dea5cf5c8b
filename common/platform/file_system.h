// What the tools ask of the file system, behind one interface: a POSIX
// implementation (PosixFileSystem) and a fake for tests
// (common/testing/failing_file_system.h). Every operation answers true on
// success; on failure it answers false and sets *err to what it met: the
// kind of failure, for callers that act on it, and the system's reason as
// text (for example "No such file or directory"), for messages. It never
// ends the process.

#ifndef COMMON_PLATFORM_FILE_SYSTEM_H_
#define COMMON_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gophertab {

enum class FileErrorKind {
  kMissing,       // No such file or directory (also a missing directory on
                  // the way).
  kExists,        // Something is there already.
  kNotPermitted,  // Access or permission refused, or a read-only file system.
  kOther,         // Everything else: I/O errors, a full disk, a wrong kind.
};

struct FileError {
  FileErrorKind kind = FileErrorKind::kOther;
  std::string text;
};

// What tells one state of a file from another: which file it is (device
// and inode), its size and its modification time. Beside them, the time of
// its last change of any kind (bytes, name, mode, times), which no one can
// set: equality leaves it out, so that a change of mode alone is no change
// of the file.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_nanoseconds = 0;
  int64_t changed_nanoseconds = 0;
  bool operator==(const FileStamp& other) const {
    return device == other.device && inode == other.inode &&
           size == other.size &&
           modified_nanoseconds == other.modified_nanoseconds;
  }
};

// The reason given when a file to be read is neither a regular file nor a
// directory (a FIFO, a socket, a device).
inline constexpr std::string_view kNotRegularFileReason = "not a regular file";
// The reason given when a file to be read is a directory.
inline constexpr std::string_view kDirectoryReason = "Is a directory";
// The reasons given when a file is not one that a Gopher server serves
// (OpenForPublishing), besides kNotRegularFileReason.
inline constexpr std::string_view kNotReadableByEveryoneReason =
    "not readable by everyone";
inline constexpr std::string_view kProcFileReason = "a file of /proc";
// The reason OpenOwnFile gives for a file it does not open.
inline constexpr std::string_view kNotOwnFileReason =
    "not a regular file of this user";
// The reason given when a directory entry to be walked is no longer a
// directory: gone, or now a symbolic link or any other kind.
inline constexpr std::string_view kNotDirectoryReason = "not a directory";

// A file open for reading, front to back, buffered.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // The size in bytes of a regular file when it was opened.
  virtual int64_t Size() const = 0;
  // The open file's stamp, now.
  virtual bool Stamp(FileStamp* stamp, FileError* err) = 0;
  // Reads up to n bytes into buf; *got is 0 only at the end of the file.
  // A read error answers false: it is never taken for the end.
  virtual bool Read(char* buf, size_t n, size_t* got, FileError* err) = 0;
  // Gives the open file this modification time (FileStamp's), which its
  // owner may do without opening it for writing.
  virtual bool SetModified(int64_t modified_nanoseconds, FileError* err) = 0;
  virtual bool Close(FileError* err) = 0;
};

// A file open for writing, buffered. Nothing is known to be stored until
// Close answers true.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual bool Write(std::string_view data, FileError* err) = 0;
  // Flushes the buffer and syncs the file to disk.
  virtual bool Sync(FileError* err) = 0;
  // Flushes and closes. A failed flush or close answers false.
  virtual bool Close(FileError* err) = 0;
  // Gives the file exactly this mode (permission bits), whatever the umask.
  virtual bool SetMode(int mode, FileError* err) = 0;
  // Flushes the buffer and gives the file this modification time
  // (FileStamp's); a later Write changes it again.
  virtual bool SetModified(int64_t modified_nanoseconds, FileError* err) = 0;
};

// Held while a lock is taken; the destructor releases it.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// A write lease on a file (Linux F_SETLEASE F_WRLCK), held until the
// object goes: it was granted only while no other process had the file
// open, and while it is held another process's open of the file waits (up
// to the system's lease-break time) until it is released.
class FileLease {
 public:
  virtual ~FileLease() = default;
  // Whether another process has tried to open the file since the lease
  // was taken (its open waits for the release).
  virtual bool Broken() = 0;
};

// One entry of a directory, as the walk and the menu builder see it: its
// kinds only. A regular file's size is not listed; opening the file tells
// it (ReadableFile::Size).
struct DirectoryEntry {
  std::string name;
  bool is_directory = false;  // A real directory, not a link to one.
  bool is_regular = false;    // A regular file, or a link to one.
  bool is_link = false;       // A symbolic link, whatever it leads to.
  bool hidden = false;        // The name begins with '.'.
  // A directory that the owner may not write. Always false for every other
  // kind of entry.
  bool read_only = false;
  // Neither regular file nor directory (FIFO, socket, device, dangling
  // link), or a symbolic link to a directory. Never opened or walked.
  bool system = false;
};

// A regular file of a directory as ListOwnFiles gives it.
struct OwnFileFacts {
  std::string name;
  int64_t disk_bytes = 0;  // The space its blocks take.
  int64_t modified_seconds = 0;
};

// Which directory a handle holds.
struct DirectoryIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const DirectoryIdentity&) const = default;
};

// A directory held open, for a walk that enters and leaves it through the
// handle, never by a path: a name swapped for a link after the directory
// was opened cannot lead the walk elsewhere. What the handle tells of the
// directory is what it was when opened.
class DirectoryHandle {
 public:
  virtual ~DirectoryHandle() = default;
  virtual DirectoryIdentity Identity() const = 0;
  // Whether others (neither its owner nor its group) may pass through it,
  // as a server running under a user of its own must.
  virtual bool EveryoneMayEnter() const = 0;
  virtual bool OwnerMayWrite() const = 0;
  // Makes it the current directory.
  virtual bool MakeCurrent(FileError* err) = 0;
  // Opens the entry name of this directory as a directory, never following
  // a link: an entry that is gone, a link or anything but a directory fails
  // with kNotDirectoryReason. Needs no permission to read the directory.
  virtual std::unique_ptr<DirectoryHandle> OpenSubdirectory(
      const std::string& name, FileError* err) = 0;
  // Opens its parent, "..".
  virtual std::unique_ptr<DirectoryHandle> OpenParent(FileError* err) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens a regular file (or a link to one) for reading. Anything else is
  // refused without being waited on (the open of a FIFO would block): a
  // directory with kDirectoryReason, any other kind with
  // kNotRegularFileReason.
  virtual std::unique_ptr<ReadableFile> OpenForReading(const std::string& path,
                                                       FileError* err) = 0;
  // Opens a file that a Gopher server serves, as the menu builder lists
  // it: a regular file (for a link, its target) that everyone may read and
  // that is not a file of /proc, checked on the opened file itself. When
  // path is a symbolic link (through_link), everyone must also be able to
  // search every directory on the opened file's real path, as the server
  // follows the link as another user; the walk has checked the directories
  // of any other path. The open never waits and never makes a terminal the
  // controlling one. A file that is not such a file answers nullptr with
  // *not_served and its reason (kNotRegularFileReason for a directory too,
  // kNotReadableByEveryoneReason, kProcFileReason); any other failure
  // answers nullptr without *not_served.
  virtual std::unique_ptr<ReadableFile> OpenForPublishing(
      const std::string& path, bool through_link, bool* not_served,
      FileError* err) = 0;
  // As OpenForReading, but a symbolic link at path is refused too: for
  // comparing a file about to be replaced with what would replace it.
  virtual std::unique_ptr<ReadableFile> OpenForComparing(
      const std::string& path, FileError* err) = 0;
  // Opens for reading a regular file at path that the process's own
  // (effective) user owns, never through a symbolic link and never waiting
  // (a FIFO): a link, any other kind of file or another user's file
  // answers nullptr with kNotOwnFileReason.
  virtual std::unique_ptr<ReadableFile> OpenOwnFile(const std::string& path,
                                                    FileError* err) = 0;
  // Creates a new file beside path, under a name of its own
  // (CreateUniqueFile of unique_file.h), with the given mode before the
  // umask, and sets *created_path. Nothing found under any name is opened,
  // followed or emptied.
  virtual std::unique_ptr<WritableFile> CreateUnique(const std::string& path,
                                                     int mode,
                                                     std::string* created_path,
                                                     FileError* err) = 0;

  // Creates the file path exclusively (mode before the umask): whatever is
  // found there, a link included, is neither followed nor emptied, and the
  // call fails with kExists.
  virtual std::unique_ptr<WritableFile> CreateNew(const std::string& path,
                                                  int mode, FileError* err) = 0;

  virtual bool RemoveFile(const std::string& path, FileError* err) = 0;
  // Gives the regular file at path exactly this mode (permission bits),
  // unless it has it already. A symbolic link is not followed: it, like
  // anything but a regular file, answers false.
  virtual bool SetFileMode(const std::string& path, int mode,
                           FileError* err) = 0;
  // Replaces to atomically. The rename survives a crash only after
  // SyncDirectoryOf(to).
  virtual bool Rename(const std::string& from, const std::string& to,
                      FileError* err) = 0;
  // As Rename, but never replaces: fails with kExists when something is at
  // to.
  virtual bool RenameNoReplace(const std::string& from, const std::string& to,
                               FileError* err) = 0;
  // As Rename, for a file that the next run writes again, so that a crash
  // may lose it: a regular file at to is exchanged with from and then
  // removed, which spares the flush of the new file's data that some file
  // systems (ext4) start for a file renamed over another. Where to is no
  // regular file, or the system cannot exchange, it is Rename.
  virtual bool ReplaceDisposable(const std::string& from, const std::string& to,
                                 FileError* err) = 0;
  // Syncs the directory that holds path, so that a removal or rename in it
  // survives a crash.
  virtual bool SyncDirectoryOf(const std::string& path, FileError* err) = 0;

  // The absolute path of path with every symbolic link resolved.
  virtual bool ResolvedPath(const std::string& path, std::string* resolved,
                            FileError* err) = 0;

  // Opens the directory at path (a link followed) to walk it.
  virtual std::unique_ptr<DirectoryHandle> OpenDirectory(
      const std::string& path, FileError* err) = 0;

  virtual bool CurrentDirectory(std::string* path, FileError* err) = 0;
  virtual bool ChangeDirectory(const std::string& path, FileError* err) = 0;
  // The entries of a directory, "." and ".." left out, sorted by name (byte
  // order). The directory is read whole and closed before this returns.
  virtual bool ListDirectory(const std::string& path,
                             std::vector<DirectoryEntry>* entries,
                             FileError* err) = 0;

  // The regular files (not links) in the directory at path that the
  // process's own user owns, in no order. Entries removed meanwhile are
  // left out.
  virtual bool ListOwnFiles(const std::string& path,
                            std::vector<OwnFileFacts>* files,
                            FileError* err) = 0;

  // Takes an exclusive advisory lock on path, a regular file opened for
  // reading only (created if missing, mode 0644 whatever the umask where
  // that can be set), waiting while another process holds it. A link, FIFO
  // or directory at path is refused. A stop signal ends the wait with a
  // failure ("Interrupted system call").
  virtual std::unique_ptr<FileLock> LockExclusive(const std::string& path,
                                                  FileError* err) = 0;

  // Whether path names a regular file itself or nothing, told without
  // opening or following it: false for a link, a FIFO, a directory or a
  // device there (with kNotRegularFileReason), or when it cannot be told.
  virtual bool IsRegularOrMissing(const std::string& path, FileError* err) = 0;

  // The stamp of the file that path names now (a link followed).
  virtual bool StampOf(const std::string& path, FileStamp* stamp,
                       FileError* err) = 0;
  // Takes a write lease (FileLease) on the regular file at path (a link
  // followed). The caller must have closed its own descriptors of the file.
  // nullptr with *held_open when another process holds the file open (one
  // that opens it only for a moment, closing it within half a second, is
  // waited for);
  // nullptr without *held_open (and *err set) where no lease can be taken
  // (a file system or system without leases, a file of another owner).
  virtual std::unique_ptr<FileLease> TakeWriteLease(const std::string& path,
                                                    bool* held_open,
                                                    FileError* err) = 0;

  // Removes path if it is a regular file (a symbolic link is not followed:
  // it stays, as does anything else) that the running user owns and that
  // has not changed in any way (bytes, name, mode: the later of its
  // modification and change times) since unchanged_since_nanoseconds of the
  // system's clock (nanoseconds since 1970). *removed tells whether it went.
  // False with *err when it could not be looked up or removed; a missing
  // file is no failure.
  virtual bool RemoveOwnFileUnchangedSince(const std::string& path,
                                           int64_t unchanged_since_nanoseconds,
                                           bool* removed, FileError* err) = 0;

  // Tries once to take an exclusive advisory lock on path, never waiting.
  // The file is created if missing (mode 0644 as for LockExclusive) and opened
  // for reading only, so that whoever may read it can lock it; a link or
  // anything but a regular file there is refused, never opened in a way that
  // blocks. nullptr with *busy when another process holds the lock; nullptr
  // with *err (and not *busy) when it cannot be taken.
  virtual std::unique_ptr<FileLock> TryLockExclusive(const std::string& path,
                                                     bool* busy,
                                                     FileError* err) = 0;
};

// The real file system. The object lives as long as the process.
FileSystem* PosixFileSystem();

// The process's standard output as a file, for a program whose output is
// its answer (the search glue). Close flushes and closes descriptor 1, and
// puts it, and standard input and error where they are the same connection,
// on /dev/null: the visitor's connection ends with the answer.
std::unique_ptr<WritableFile> PosixStandardOutput();

}  // namespace gophertab

#endif  // COMMON_PLATFORM_FILE_SYSTEM_H_
