/*
 * Runs a tool's file operations through the context's FileSystem and, where a method has no result
 * to report failure with, ends the tool by RuntimeFailure, which does not return. Replacing a file
 * runs from CreateReplacing through Write to Close, which renames the temporary file over name_.
 * Moving aside instead takes the existing file away under aside_name_, until Remove or PutBack
 * settles it. Both names double as a record of unfinished work: the destructor acts on whichever
 * is still set, so each step clears its name once done.
 */
#include "common/text_file.h"

#include <algorithm>
#include <utility>

#include "common/platform/paths.h"
#include "common/tool_runtime.h"

namespace gophertab {

namespace {

// The umask cuts this down: under 077 a new file gets 0600, which is why served files also go
// through SetMode.
constexpr int kNewFileMode = 0644;

// True when the file is a regular file (not a link), can be read and holds
// exactly bytes. Any failure answers false: the caller then writes the
// file.
bool HoldsExactly(FileSystem& files, const std::string& path,
                  std::string_view bytes) {
  FileError err;
  std::unique_ptr<ReadableFile> file = files.OpenForComparing(path, &err);
  // A different size settles the answer without reading a byte.
  if (!file || file->Size() != static_cast<int64_t>(bytes.size())) {
    return false;
  }
  char chunk[4096];
  // 5000 bytes are compared as 4096 and then 904; for empty bytes the size check alone decides.
  for (size_t compared = 0; compared < bytes.size();) {
    size_t got = 0;
    const size_t wanted = std::min(sizeof chunk, bytes.size() - compared);
    // A short read is fine, as just the got bytes are compared. Zero bytes here means the file
    // shrank after it was opened, and without that test the loop would not advance.
    if (!file->Read(chunk, wanted, &got, &err) || got == 0 ||
        bytes.substr(compared, got) != std::string_view(chunk, got)) {
      return false;
    }
    compared += got;
  }
  return file->Close(&err);
}

}  // namespace

TextFile::~TextFile() {
  // The writer goes first, so the temporary file is no longer open when it is removed.
  writer_.reset();
  if (!temporary_name_.empty()) {
    FileError err;
    // Best effort: the file of the bound name is untouched either way.
    (void)context_->Files().RemoveFile(temporary_name_, &err);
  }
  // RenameNoReplace spares a new file that has taken the name meanwhile; the old one then stays
  // under its aside name.
  if (!aside_name_.empty()) {
    FileError err;
    // Best effort, on a way out that never decided on the file.
    (void)context_->Files().RenameNoReplace(aside_name_, name_, &err);
  }
}

bool TextFile::TryOpenForReading() {
  open_error_ = {};
  reader_ = context_->Files().OpenForReading(name_, &open_error_);
  return reader_ != nullptr;
}

bool TextFile::TryOpenForPublishing(bool through_link, std::string* refusal) {
  open_error_ = {};
  bool not_served = false;
  reader_ = context_->Files().OpenForPublishing(name_, through_link,
                                                &not_served, &open_error_);
  refusal->clear();
  // Other failures, such as a missing file, leave *refusal empty and are told by OpenError alone.
  if (not_served) *refusal = open_error_.text;
  return reader_ != nullptr;
}

void TextFile::OpenForReading() {
  FileError err;
  reader_ = context_->Files().OpenForReading(name_, &err);
  if (!reader_) RuntimeFailure(*context_, "open", name_, err.text);
}

size_t TextFile::Read(char* buf, size_t n) {
  FileError err;
  size_t got = 0;
  if (!reader_->Read(buf, n, &got, &err)) {
    RuntimeFailure(*context_, "read", name_, err.text);
  }
  return got;
}

void TextFile::CreateReplacing(Replacement replacement) {
  replacement_ = replacement;
  FileError err;
  std::string temporary_name;
  writer_ = context_->Files().CreateUnique(name_, kNewFileMode, &temporary_name,
                                           &err);
  if (!writer_) RuntimeFailure(*context_, "create", name_, err.text);
  // Kept only once the file exists, so after a failed create the destructor has nothing to remove.
  temporary_name_ = std::move(temporary_name);
}

void TextFile::Write(std::string_view text) {
  FileError err;
  if (!writer_->Write(text, &err)) {
    RuntimeFailure(*context_, "write", name_, err.text);
  }
}

void TextFile::SetMode(int mode) {
  FileError err;
  if (!writer_->SetMode(mode, &err)) {
    RuntimeFailure(*context_, "set the mode of", name_, err.text);
  }
}

void TextFile::Close() {
  FileError err;
  if (reader_) {
    bool closed = reader_->Close(&err);
    // Dropped before the failure is raised, so the object no longer counts as open.
    reader_.reset();
    if (!closed) RuntimeFailure(*context_, "close", name_, err.text);
    return;
  }
  if (!writer_) return;
  // Closing comes before the rename: if the last bytes cannot be written, the old file still has
  // its name.
  bool closed = writer_->Close(&err);
  writer_.reset();
  // A failed flush or close is where a full disk shows itself.
  if (!closed) RuntimeFailure(*context_, "write", name_, err.text);
  if (!temporary_name_.empty()) {
    FileSystem& files = context_->Files();
    const bool replaced =
        replacement_ == Replacement::kDisposable
            ? files.ReplaceDisposable(temporary_name_, name_, &err)
            : files.Rename(temporary_name_, name_, &err);
    if (!replaced) {
      RuntimeFailure(*context_, "replace", name_, err.text);
    }
    // Reached only after the rename. After a failure above, the name stays set and the destructor
    // removes the temporary file.
    temporary_name_.clear();
  }
}

void TextFile::CloseDurably() {
  // Sync needs the writer that Close drops, and the directory can be synced only once the rename
  // has happened. If that last sync fails, the new file is already in place.
  Sync();
  Close();
  FileError err;
  if (!context_->Files().SyncDirectoryOf(name_, &err)) {
    RuntimeFailure(*context_, "sync", name_, err.text);
  }
}

void TextFile::Sync() {
  FileError err;
  if (!writer_->Sync(&err)) RuntimeFailure(*context_, "sync", name_, err.text);
}

void TextFile::Remove() {
  FileError err;
  const std::string removed = aside_name_.empty() ? name_ : aside_name_;
  if (!context_->Files().RemoveFile(removed, &err)) {
    RuntimeFailure(*context_, "remove", name_, err.text);
  }
  // Otherwise the destructor would try to rename the deleted file back.
  aside_name_.clear();
}

bool TextFile::MoveAside(FileStamp* stamp) {
  FileSystem& files = context_->Files();
  FileError err;
  std::string aside_name;
  // The new file only reserves a name of its own, which the rename takes.
  std::unique_ptr<WritableFile> reserved =
      files.CreateUnique(name_, kNewFileMode, &aside_name, &err);
  if (!reserved) return false;
  // Plain Rename is needed because the reserved empty file already stands at the target. On
  // failure that file is removed again.
  if (!reserved->Close(&err) || !files.Rename(name_, aside_name, &err)) {
    (void)files.RemoveFile(aside_name, &err);
    return false;
  }
  aside_name_ = std::move(aside_name);
  // A stamp that cannot be read is left as one that matches no file.
  if (!files.StampOf(aside_name_, stamp, &err)) *stamp = FileStamp();
  return true;
}

bool TextFile::MoveAsideAs(const std::string& aside_name, FileStamp* stamp) {
  FileSystem& files = context_->Files();
  FileError err;
  if (!files.RenameNoReplace(name_, aside_name, &err)) return false;
  // Set before the sync, since PutBack works from it if the sync fails.
  aside_name_ = aside_name;
  if (!files.SyncDirectoryOf(aside_name_, &err)) {
    // Not known to be on disk: the caller goes on as if nothing was moved.
    std::string kept_as;
    static_cast<void>(PutBack(&kept_as));
    return false;
  }
  if (!files.StampOf(aside_name_, stamp, &err)) *stamp = FileStamp();
  return true;
}

bool TextFile::PutBack(std::string* kept_as) {
  if (aside_name_.empty()) return true;
  FileError err;
  const bool put_back =
      context_->Files().RenameNoReplace(aside_name_, name_, &err);
  if (!put_back) *kept_as = aside_name_;
  // Cleared even when the rename failed: the destructor does not try again, and the caller has the
  // place in *kept_as.
  aside_name_.clear();
  return put_back;
}

FileStamp TextFile::Stamp() {
  FileError err;
  FileStamp stamp;
  if (!reader_->Stamp(&stamp, &err)) {
    RuntimeFailure(*context_, "stat", name_, err.text);
  }
  return stamp;
}

bool TextFile::StillMatches(const FileStamp& stamp) {
  FileError err;
  FileStamp now;
  // now is compared only if the lookup succeeded.
  return context_->Files().StampOf(name_, &now, &err) && now == stamp;
}

bool TextFileExists(TextFile& file, std::string_view name) {
  file.Assign(name);
  if (!file.TryOpenForReading()) {
    if (file.OpenError().text == kNotRegularFileReason ||
        file.OpenError().text == kDirectoryReason) {
      file.Context().Con().WriteLine(std::string(name) +
                                     " is not a regular file");
    }
    return false;
  }
  file.Close();
  return !name.empty();
}

bool ReadWholeFile(FileSystem& files, const std::string& name,
                   std::string* text, FileError* err) {
  text->clear();
  std::unique_ptr<ReadableFile> file = files.OpenForReading(name, err);
  if (!file) return false;
  char buffer[4096];
  // got starts at 1 just to enter the loop; the read that returns 0 appends nothing and ends it.
  // After a failed read *text keeps the bytes read so far.
  for (size_t got = 1; got > 0;) {
    if (!file->Read(buffer, sizeof buffer, &got, err)) return false;
    text->append(buffer, got);
  }
  return file->Close(err);
}

void ReplaceServedFile(ToolContext& context, const std::string& name,
                       std::string_view bytes) {
  TextFile file(&context);
  file.Assign(name);
  file.CreateReplacing();
  file.SetMode(kServedFileMode);
  file.Write(bytes);
  file.Close();
}

void ReplaceServedFileUnlessUnchanged(ToolContext& context,
                                      const std::string& name,
                                      std::string_view bytes) {
  FileError err;
  // The mode is set only on a file whose bytes match. Either failure leads to a full replacement,
  // which reports its own errors, so err is dropped.
  if (!HoldsExactly(context.Files(), name, bytes) ||
      !context.Files().SetFileMode(name, kServedFileMode, &err)) {
    ReplaceServedFile(context, name, bytes);
  }
}

}  // namespace gophertab
