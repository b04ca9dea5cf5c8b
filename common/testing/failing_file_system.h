// A file system for tests that passes every operation to another one (the
// real one by default) but makes chosen calls fail with a chosen reason,
// and keeps a log of what was opened, created, removed and renamed.

#ifndef COMMON_TESTING_FAILING_FILE_SYSTEM_H_
#define COMMON_TESTING_FAILING_FILE_SYSTEM_H_

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/platform/file_system.h"

namespace gophertab::testing {

enum class FileOperation {
  kOpenForReading,
  kRead,
  kCloseReading,
  kStat,  // ReadableFile::Stamp, StampOf and IsRegularOrMissing.
  kCreate,
  kWrite,
  kSync,
  kCloseWriting,
  kRemove,
  kRename,       // Matched against both names.
  kSetMode,      // Of an open file or of a path.
  kSetModified,  // Of an open file, for reading or writing.
  kSyncDirectory,
  kCurrentDirectory,
  kChangeDirectory,
  kListDirectory,
  kLock,
};

// One call to fail. A call matches when it is of the operation and its
// path contains path_part ("" matches every path), so that a failure for
// "RESULTS.TXT" also hits the temporary file written beside it.
struct FileFailure {
  FileOperation operation;
  std::string path_part;
  int nth = 1;  // The nth matching call fails; those before and after pass.
  std::string reason = "Input/output error";
  FileErrorKind kind = FileErrorKind::kOther;
};

class FailingFileSystem : public FileSystem {
 public:
  // base is not owned and must outlive this object and its files.
  explicit FailingFileSystem(FileSystem* base = PosixFileSystem())
      : base_(base) {}

  void Fail(FileFailure failure) { rules_.push_back({std::move(failure)}); }

  // "open P", "create P" (a new file beside P, or P itself by CreateNew),
  // "remove P", "rename P Q",
  // "rename new Q" (a new file put into place as Q), "chdir P", one entry
  // per call that was passed on (failed calls are not logged).
  const std::vector<std::string>& Log() const { return log_; }
  void AddToLog(std::string entry) { log_.push_back(std::move(entry)); }

  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path,
                                               FileError* err) override;
  std::unique_ptr<ReadableFile> OpenForPublishing(const std::string& path,
                                                  bool through_link,
                                                  bool* not_served,
                                                  FileError* err) override;
  // A directory handle whose subdirectories' opens, and whose entering
  // (MakeCurrent), fail as kChangeDirectory of the name each was opened by
  // (path for this one); entering one logs "chdir" and that name.
  std::unique_ptr<DirectoryHandle> OpenDirectory(const std::string& path,
                                                 FileError* err) override;
  std::unique_ptr<ReadableFile> OpenForComparing(const std::string& path,
                                                 FileError* err) override;
  std::unique_ptr<ReadableFile> OpenOwnFile(const std::string& path,
                                            FileError* err) override;
  bool ListOwnFiles(const std::string& path, std::vector<OwnFileFacts>* files,
                    FileError* err) override;
  std::unique_ptr<WritableFile> CreateUnique(const std::string& path, int mode,
                                             std::string* created_path,
                                             FileError* err) override;
  std::unique_ptr<WritableFile> CreateNew(const std::string& path, int mode,
                                          FileError* err) override;
  bool RemoveFile(const std::string& path, FileError* err) override;
  bool SetFileMode(const std::string& path, int mode, FileError* err) override;
  bool Rename(const std::string& from, const std::string& to,
              FileError* err) override;
  // These two fail as a kRename, and are logged as one.
  bool RenameNoReplace(const std::string& from, const std::string& to,
                       FileError* err) override;
  bool ReplaceDisposable(const std::string& from, const std::string& to,
                         FileError* err) override;
  bool SyncDirectoryOf(const std::string& path, FileError* err) override;
  bool ResolvedPath(const std::string& path, std::string* resolved,
                    FileError* err) override;
  bool CurrentDirectory(std::string* path, FileError* err) override;
  bool ChangeDirectory(const std::string& path, FileError* err) override;
  bool ListDirectory(const std::string& path,
                     std::vector<DirectoryEntry>* entries,
                     FileError* err) override;
  std::unique_ptr<FileLock> LockExclusive(const std::string& path,
                                          FileError* err) override;
  bool IsRegularOrMissing(const std::string& path, FileError* err) override;
  bool StampOf(const std::string& path, FileStamp* stamp,
               FileError* err) override;
  std::unique_ptr<FileLock> TryLockExclusive(const std::string& path,
                                             bool* busy,
                                             FileError* err) override;
  // Fails as a kLock (no lease can be taken).
  std::unique_ptr<FileLease> TakeWriteLease(const std::string& path,
                                            bool* held_open,
                                            FileError* err) override;
  // Fails as a kRemove; logged as "remove P" when it removed the file.
  bool RemoveOwnFileUnchangedSince(const std::string& path,
                                   int64_t unchanged_since_nanoseconds,
                                   bool* removed, FileError* err) override;

  // True (with *err set to the kind and reason) when this call is to fail.
  // Used by the file objects as well.
  bool ShouldFail(FileOperation operation, const std::string& path,
                  FileError* err);

 private:
  struct Rule {
    FileFailure failure;
    int matching_calls = 0;
  };

  FileSystem* base_;
  std::vector<Rule> rules_;
  std::vector<std::string> log_;
  std::set<std::string> created_;  // New files not yet renamed.
};

}  // namespace gophertab::testing

#endif  // COMMON_TESTING_FAILING_FILE_SYSTEM_H_
