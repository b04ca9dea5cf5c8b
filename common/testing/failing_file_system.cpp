/*
 * Wraps another file system for tests, making chosen calls fail and keeping a log of what
 * succeeded. An operation usually asks ShouldFail first, which counts the call against the rules;
 * when no failure is due the call goes on to base_, and successful file opens, creations, renames,
 * removals and directory changes add a line to the log. Open files and directories come back in
 * wrappers that hold a plain pointer to the FailingFileSystem, so that their later calls meet the
 * same rules and counts; it must therefore outlive them.
 */
#include "common/testing/failing_file_system.h"

namespace gophertab::testing {

namespace {

// Matches its calls against the rules under the path the file was opened by. Size passes straight
// through, as it has no way to report an error.
class FailingReadableFile : public ReadableFile {
 public:
  FailingReadableFile(std::unique_ptr<ReadableFile> base, std::string path,
                      FailingFileSystem* files)
      : base_(std::move(base)), path_(std::move(path)), files_(files) {}

  int64_t Size() const override { return base_->Size(); }
  bool Stamp(FileStamp* stamp, FileError* err) override {
    // Counts as kStat, like StampOf and IsRegularOrMissing, so a rule's nth runs over all three
    // kinds of call on a matching path.
    if (files_->ShouldFail(FileOperation::kStat, path_, err)) return false;
    return base_->Stamp(stamp, err);
  }

  bool Read(char* buf, size_t n, size_t* got, FileError* err) override {
    *got = 0;
    // *got is already 0 here, so an injected failure reports no bytes and leaves buf untouched.
    if (files_->ShouldFail(FileOperation::kRead, path_, err)) return false;
    return base_->Read(buf, n, got, err);
  }

  bool SetModified(int64_t modified_nanoseconds, FileError* err) override {
    if (files_->ShouldFail(FileOperation::kSetModified, path_, err)) {
      return false;
    }
    return base_->SetModified(modified_nanoseconds, err);
  }

  // The base file is closed before the rules are asked, so an injected failure does not leave it
  // open. Its own error waits in base_err and reaches the caller only when no rule fires; an
  // injected reason takes precedence.
  bool Close(FileError* err) override {
    FileError base_err;
    bool closed = base_->Close(&base_err);
    if (files_->ShouldFail(FileOperation::kCloseReading, path_, err)) {
      return false;
    }
    if (!closed) *err = base_err;
    return closed;
  }

 private:
  std::unique_ptr<ReadableFile> base_;
  std::string path_;
  FailingFileSystem* files_;
};

// For a file from CreateUnique, path_ is the path the caller asked for and not the random name, so
// a rule can name the target and still hit the writes to its temporary file.
class FailingWritableFile : public WritableFile {
 public:
  FailingWritableFile(std::unique_ptr<WritableFile> base, std::string path,
                      FailingFileSystem* files)
      : base_(std::move(base)), path_(std::move(path)), files_(files) {}

  bool Write(std::string_view data, FileError* err) override {
    // An injected failure passes nothing on, not even a part of data.
    if (files_->ShouldFail(FileOperation::kWrite, path_, err)) return false;
    return base_->Write(data, err);
  }

  bool Sync(FileError* err) override {
    if (files_->ShouldFail(FileOperation::kSync, path_, err)) return false;
    return base_->Sync(err);
  }

  // Closes first and asks the rules afterwards, as the reading side does, but under kCloseWriting,
  // so that a rule can fail one kind of close without counting the other.
  bool Close(FileError* err) override {
    FileError base_err;
    bool closed = base_->Close(&base_err);
    if (files_->ShouldFail(FileOperation::kCloseWriting, path_, err)) {
      return false;
    }
    if (!closed) *err = base_err;
    return closed;
  }

  bool SetMode(int mode, FileError* err) override {
    // Shares kSetMode with SetFileMode, which changes the mode by path, so one rule counts both.
    if (files_->ShouldFail(FileOperation::kSetMode, path_, err)) return false;
    return base_->SetMode(mode, err);
  }

  bool SetModified(int64_t modified_nanoseconds, FileError* err) override {
    if (files_->ShouldFail(FileOperation::kSetModified, path_, err)) {
      return false;
    }
    return base_->SetModified(modified_nanoseconds, err);
  }

 private:
  std::unique_ptr<WritableFile> base_;
  std::string path_;
  FailingFileSystem* files_;
};

// Fails the opens of subdirectories, and MakeCurrent, as kChangeDirectory
// of the name the directory was opened by, and logs "chdir" and that name
// for every MakeCurrent.
class FailingDirectoryHandle : public DirectoryHandle {
 public:
  FailingDirectoryHandle(std::unique_ptr<DirectoryHandle> base,
                         std::string name, FailingFileSystem* files)
      : base_(std::move(base)), name_(std::move(name)), files_(files) {}

  DirectoryIdentity Identity() const override { return base_->Identity(); }
  bool EveryoneMayEnter() const override { return base_->EveryoneMayEnter(); }
  bool OwnerMayWrite() const override { return base_->OwnerMayWrite(); }

  bool MakeCurrent(FileError* err) override {
    // The rule comes first and the log last: an injected or real failure leaves the current
    // directory as it was and adds no line.
    if (files_->ShouldFail(FileOperation::kChangeDirectory, name_, err)) {
      return false;
    }
    if (!base_->MakeCurrent(err)) return false;
    files_->AddToLog("chdir " + name_);
    return true;
  }

  std::unique_ptr<DirectoryHandle> OpenSubdirectory(const std::string& name,
                                                    FileError* err) override {
    // The rule sees the bare name, not a full path. Opening "b" below a directory opened as "/a"
    // is matched as "b", so a path_part of "/a/b" does not hit it.
    if (files_->ShouldFail(FileOperation::kChangeDirectory, name, err)) {
      return nullptr;
    }
    return Wrap(base_->OpenSubdirectory(name, err), name, files_);
  }

  // No rule is asked on the way up, so only the base can fail this call. The handle gets the name
  // "..", under which a later MakeCurrent is matched and logged.
  std::unique_ptr<DirectoryHandle> OpenParent(FileError* err) override {
    return Wrap(base_->OpenParent(err), "..", files_);
  }

  static std::unique_ptr<DirectoryHandle> Wrap(
      std::unique_ptr<DirectoryHandle> base, const std::string& name,
      FailingFileSystem* files) {
    // A failed open stays null, with *err as the base set it, so callers can pass the base's
    // result in unchecked.
    if (!base) return nullptr;
    return std::make_unique<FailingDirectoryHandle>(std::move(base), name,
                                                    files);
  }

 private:
  std::unique_ptr<DirectoryHandle> base_;
  std::string name_;
  FailingFileSystem* files_;
};

// An open file as the tests see it: logged as "open P", its reads and
// close subject to the rules. Null stays null.
std::unique_ptr<ReadableFile> Opened(std::unique_ptr<ReadableFile> file,
                                     const std::string& path,
                                     FailingFileSystem* files) {
  if (!file) return nullptr;
  files->AddToLog("open " + path);
  return std::make_unique<FailingReadableFile>(std::move(file), path, files);
}

}  // namespace

// Counts the call against each rule whose operation is the same and whose path_part occurs in
// path; an empty path_part matches every path. A rule fires only when its count equals nth: with
// nth 2 the first matching call passes, the second fails, and the third passes again because the
// count has moved on to 3.
bool FailingFileSystem::ShouldFail(FileOperation operation,
                                   const std::string& path, FileError* err) {
  for (Rule& rule : rules_) {
    if (rule.failure.operation != operation ||
        path.find(rule.failure.path_part) == std::string::npos) {
      continue;
    }
    if (++rule.matching_calls == rule.failure.nth) {
      *err = {rule.failure.kind, rule.failure.reason};
      // Returning here means that the rules after this one do not count the call.
      return true;
    }
  }
  return false;
}

std::unique_ptr<ReadableFile> FailingFileSystem::OpenForReading(
    const std::string& path, FileError* err) {
  // The four ways of opening a file for reading all count as kOpenForReading, so nth runs over
  // them together in the order of the calls.
  if (ShouldFail(FileOperation::kOpenForReading, path, err)) return nullptr;
  return Opened(base_->OpenForReading(path, err), path, this);
}

std::unique_ptr<ReadableFile> FailingFileSystem::OpenForPublishing(
    const std::string& path, bool through_link, bool* not_served,
    FileError* err) {
  *not_served = false;
  // *not_served is set before this test, so the caller finds it false, not uninitialized, when a
  // rule fires.
  if (ShouldFail(FileOperation::kOpenForReading, path, err)) return nullptr;
  return Opened(base_->OpenForPublishing(path, through_link, not_served, err),
                path, this);
}

std::unique_ptr<DirectoryHandle> FailingFileSystem::OpenDirectory(
    const std::string& path, FileError* err) {
  // Opening a directory counts as kChangeDirectory, together with ChangeDirectory and MakeCurrent.
  // The open itself is not logged; the "chdir" line comes when the handle is made current.
  if (ShouldFail(FileOperation::kChangeDirectory, path, err)) return nullptr;
  return FailingDirectoryHandle::Wrap(base_->OpenDirectory(path, err), path,
                                      this);
}

std::unique_ptr<ReadableFile> FailingFileSystem::OpenForComparing(
    const std::string& path, FileError* err) {
  if (ShouldFail(FileOperation::kOpenForReading, path, err)) return nullptr;
  return Opened(base_->OpenForComparing(path, err), path, this);
}

std::unique_ptr<ReadableFile> FailingFileSystem::OpenOwnFile(
    const std::string& path, FileError* err) {
  if (ShouldFail(FileOperation::kOpenForReading, path, err)) return nullptr;
  return Opened(base_->OpenOwnFile(path, err), path, this);
}

bool FailingFileSystem::ListOwnFiles(const std::string& path,
                                     std::vector<OwnFileFacts>* files,
                                     FileError* err) {
  // Shares kListDirectory with ListDirectory, so a rule counts both kinds of listing.
  if (ShouldFail(FileOperation::kListDirectory, path, err)) return false;
  return base_->ListOwnFiles(path, files, err);
}

std::unique_ptr<WritableFile> FailingFileSystem::CreateUnique(
    const std::string& path, int mode, std::string* created_path,
    FileError* err) {
  if (ShouldFail(FileOperation::kCreate, path, err)) return nullptr;
  std::unique_ptr<WritableFile> file =
      base_->CreateUnique(path, mode, created_path, err);
  if (!file) return nullptr;
  // Logs the path asked for, since the random name would differ from run to run and no test could
  // expect it. The real name goes into created_, where a later Rename looks it up.
  log_.push_back("create " + path);
  created_.insert(*created_path);
  return std::make_unique<FailingWritableFile>(std::move(file), path, this);
}

std::unique_ptr<WritableFile> FailingFileSystem::CreateNew(
    const std::string& path, int mode, FileError* err) {
  if (ShouldFail(FileOperation::kCreate, path, err)) return nullptr;
  std::unique_ptr<WritableFile> file = base_->CreateNew(path, mode, err);
  if (!file) return nullptr;
  // The name is the caller's own and so predictable; it is not put into created_, and a later
  // Rename logs it in full.
  log_.push_back("create " + path);
  return std::make_unique<FailingWritableFile>(std::move(file), path, this);
}

bool FailingFileSystem::RemoveFile(const std::string& path, FileError* err) {
  if (ShouldFail(FileOperation::kRemove, path, err)) return false;
  if (!base_->RemoveFile(path, err)) return false;
  // Reached only once the base has removed the file, so a failed removal leaves no trace in the
  // log.
  log_.push_back("remove " + path);
  return true;
}

bool FailingFileSystem::ResolvedPath(const std::string& path,
                                     std::string* resolved, FileError* err) {
  // Passes straight through: no rule can fail it and nothing is logged.
  return base_->ResolvedPath(path, resolved, err);
}

bool FailingFileSystem::SetFileMode(const std::string& path, int mode,
                                    FileError* err) {
  if (ShouldFail(FileOperation::kSetMode, path, err)) return false;
  return base_->SetFileMode(path, mode, err);
}

bool FailingFileSystem::Rename(const std::string& from, const std::string& to,
                               FileError* err) {
  // Both names are searched as one text, so a rule may name either the source or the target. The
  // newline keeps a path_part from matching across the joint: from "/a/x" to "/b/y" does not match
  // "x/b".
  if (ShouldFail(FileOperation::kRename, from + "\n" + to, err)) return false;
  if (!base_->Rename(from, to, err)) return false;
  // erase answers 1 for a name that CreateUnique made, and the random name is then left out:
  // "rename new /m/menu". Other renames show both names. As the entry is gone afterwards, a later
  // rename from the same name is logged in full.
  log_.push_back(created_.erase(from) != 0 ? "rename new " + to
                                           : "rename " + from + " " + to);
  return true;
}

bool FailingFileSystem::RenameNoReplace(const std::string& from,
                                        const std::string& to, FileError* err) {
  // Counts as kRename, as Rename and ReplaceDisposable do, so nth runs over all three.
  if (ShouldFail(FileOperation::kRename, from + "\n" + to, err)) return false;
  if (!base_->RenameNoReplace(from, to, err)) return false;
  log_.push_back("rename " + from + " " + to);
  return true;
}

bool FailingFileSystem::ReplaceDisposable(const std::string& from,
                                          const std::string& to,
                                          FileError* err) {
  if (ShouldFail(FileOperation::kRename, from + "\n" + to, err)) return false;
  if (!base_->ReplaceDisposable(from, to, err)) return false;
  // Uses the same wording as Rename, so the log alone does not tell which of the two was called.
  log_.push_back(created_.erase(from) != 0 ? "rename new " + to
                                           : "rename " + from + " " + to);
  return true;
}

bool FailingFileSystem::SyncDirectoryOf(const std::string& path,
                                        FileError* err) {
  // The rule is matched against the path as the caller gave it, and a successful sync is not
  // logged.
  if (ShouldFail(FileOperation::kSyncDirectory, path, err)) return false;
  return base_->SyncDirectoryOf(path, err);
}

bool FailingFileSystem::CurrentDirectory(std::string* path, FileError* err) {
  // The base goes first here because its answer is the path that the rules are matched against. A
  // base failure is thus not counted, and an injected one leaves *path already filled in.
  if (!base_->CurrentDirectory(path, err)) return false;
  if (ShouldFail(FileOperation::kCurrentDirectory, *path, err)) return false;
  return true;
}

bool FailingFileSystem::ChangeDirectory(const std::string& path,
                                        FileError* err) {
  if (ShouldFail(FileOperation::kChangeDirectory, path, err)) return false;
  if (!base_->ChangeDirectory(path, err)) return false;
  // The same form of line as a directory handle's MakeCurrent writes, so a test reads both ways of
  // changing directory alike.
  log_.push_back("chdir " + path);
  return true;
}

bool FailingFileSystem::ListDirectory(const std::string& path,
                                      std::vector<DirectoryEntry>* entries,
                                      FileError* err) {
  if (ShouldFail(FileOperation::kListDirectory, path, err)) return false;
  return base_->ListDirectory(path, entries, err);
}

std::unique_ptr<FileLock> FailingFileSystem::LockExclusive(
    const std::string& path, FileError* err) {
  if (ShouldFail(FileOperation::kLock, path, err)) return nullptr;
  // The lock is handed out unwrapped, so the rules cover only the taking of it. TryLockExclusive
  // and TakeWriteLease count under kLock as well.
  return base_->LockExclusive(path, err);
}

bool FailingFileSystem::IsRegularOrMissing(const std::string& path,
                                           FileError* err) {
  if (ShouldFail(FileOperation::kStat, path, err)) return false;
  return base_->IsRegularOrMissing(path, err);
}

bool FailingFileSystem::StampOf(const std::string& path, FileStamp* stamp,
                                FileError* err) {
  if (ShouldFail(FileOperation::kStat, path, err)) return false;
  return base_->StampOf(path, stamp, err);
}

std::unique_ptr<FileLease> FailingFileSystem::TakeWriteLease(
    const std::string& path, bool* held_open, FileError* err) {
  *held_open = false;
  // *held_open is false by now, so an injected failure shows only in the null result and *err.
  if (ShouldFail(FileOperation::kLock, path, err)) return nullptr;
  return base_->TakeWriteLease(path, held_open, err);
}

bool FailingFileSystem::RemoveOwnFileUnchangedSince(
    const std::string& path, int64_t unchanged_since_nanoseconds, bool* removed,
    FileError* err) {
  *removed = false;
  if (ShouldFail(FileOperation::kRemove, path, err)) return false;
  if (!base_->RemoveOwnFileUnchangedSince(path, unchanged_since_nanoseconds,
                                          removed, err)) {
    return false;
  }
  // The base can succeed without removing the file; only a real removal is logged, in the same
  // form as RemoveFile's.
  if (*removed) log_.push_back("remove " + path);
  return true;
}

std::unique_ptr<FileLock> FailingFileSystem::TryLockExclusive(
    const std::string& path, bool* busy, FileError* err) {
  *busy = false;
  // An injected failure leaves *busy false, so the caller sees an error and not a lock that is
  // taken.
  if (ShouldFail(FileOperation::kLock, path, err)) return nullptr;
  return base_->TryLockExclusive(path, busy, err);
}

}  // namespace gophertab::testing
