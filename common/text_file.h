// A tool's text-file object: bound to a name, then opened for reading or
// created for writing. Every operation that the tool does not test itself
// is checked here, and a failure is a runtime failure (tool_runtime.h)
// naming the operation, the file and the system's reason.

#ifndef COMMON_TEXT_FILE_H_
#define COMMON_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/platform/file_system.h"

namespace gophertab {

class ToolContext;

class TextFile {
 public:
  explicit TextFile(ToolContext* context) : context_(context) {}
  // A file created by CreateReplacing and never closed is removed, leaving
  // the file of the final name as it was.
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Binds the object to a name for a later open. Nothing can fail.
  void Assign(std::string_view name) { name_ = std::string(name); }
  const std::string& Name() const { return name_; }
  ToolContext& Context() const { return *context_; }
  bool IsOpen() const { return reader_ || writer_; }

  // Opens the bound file for reading; false when it cannot be opened (the
  // one open whose failure is answered, not fatal), with the system's
  // reason in OpenError. Only a regular file (or a link to one) is opened;
  // anything else is refused without being waited on.
  bool TryOpenForReading();
  const FileError& OpenError() const { return open_error_; }
  // Opens the bound file for reading; a failure is a runtime failure.
  void OpenForReading();
  // Opens the bound file for reading if it is one that a Gopher server
  // serves (FileSystem::OpenForPublishing; through_link: the bound name is
  // a symbolic link). False when it cannot be opened, with *refusal the
  // reason when it is not such a file, else empty; either way the system's
  // reason is in OpenError.
  bool TryOpenForPublishing(bool through_link, std::string* refusal);
  // Up to n bytes; 0 only at the end of the file. A read error is a runtime
  // failure, never the end.
  size_t Read(char* buf, size_t n);
  // The size in bytes of the file open for reading, as it was when opened.
  // REQUIRES: open for reading.
  int64_t Size() const { return reader_->Size(); }

  // Writes a new file (mode 0644 before the umask) under a name of its own
  // beside the bound file (FileSystem::CreateUnique: hidden, made
  // exclusively, no link followed); Close renames it into place, so the
  // file of the bound name is never seen half-written, two runs writing
  // it at once never share a file, and it stays as it was if the writing
  // fails. Every way out before Close removes the new file. A disposable
  // file is one the next run writes again: Close puts it in place by
  // FileSystem::ReplaceDisposable, cheaper, and a crash may lose it.
  enum class Replacement { kKept, kDisposable };
  void CreateReplacing(Replacement replacement = Replacement::kKept);
  void Write(std::string_view text);
  // Gives the file open for writing exactly this mode, whatever the umask.
  // REQUIRES: open for writing.
  void SetMode(int mode);
  // Flushes and closes (and for CreateReplacing renames into place). A
  // failure is a runtime failure. Nothing is synced: a crash may still lose
  // what was written.
  void Close();
  // As Close, but what was written is on disk before the rename and the
  // rename is on disk when it returns, for files a user may rely on once
  // the tool has ended (an export). REQUIRES: open for writing.
  void CloseDurably();
  // Syncs what was written to disk. REQUIRES: open for writing.
  void Sync();
  // Deletes the bound file, or the file moved aside while it is; a failure
  // is a runtime failure.
  void Remove();

  // Takes the bound file out of its name, so that what is written under
  // the name from then on goes into a new file: renames it to a hidden name
  // of its own beside it (FileSystem::CreateUnique's) and sets *stamp to the
  // stamp of the file moved. False, with nothing moved, where that cannot
  // be done (no file, a directory that takes no new name). A file still
  // aside when the object goes is put back.
  bool MoveAside(FileStamp* stamp);
  // As MoveAside, to the name aside_name (never replacing a file there),
  // and the rename is on disk when it returns true.
  bool MoveAsideAs(const std::string& aside_name, FileStamp* stamp);
  // Gives the file moved aside its name back, unless a new file has taken
  // the name meanwhile: that one stays, and so does the moved file, under
  // the hidden name then set in *kept_as (false). True when nothing is
  // aside.
  bool PutBack(std::string* kept_as);
  // Where the bound file lies now: its name, or the hidden name it was
  // moved aside to.
  const std::string& PlaceNow() const {
    return aside_name_.empty() ? name_ : aside_name_;
  }

  // The stamp of the file open for reading; a failure is a runtime
  // failure. REQUIRES: open for reading.
  FileStamp Stamp();
  // Whether the file of the bound name now is the one of that stamp,
  // unchanged (false also when there is none, or it cannot be looked up).
  bool StillMatches(const FileStamp& stamp);

 private:
  ToolContext* context_;
  std::string name_;
  FileError open_error_;  // Why TryOpenForReading failed.
  std::string temporary_name_;
  std::string aside_name_;  // Set while the file is moved aside.
  Replacement replacement_ =
      Replacement::kKept;  // Set while writing under CreateReplacing.
  std::unique_ptr<ReadableFile> reader_;
  std::unique_ptr<WritableFile> writer_;
};

// Binds file to name and tries to open it for reading, then closes it
// again. True when that worked and the name is not empty. A missing file, a
// directory or a file that cannot be read gives false; a directory, FIFO,
// socket or device also the console line "NAME is not a regular file",
// and is never waited on. A failed close is a runtime failure.
bool TextFileExists(TextFile& file, std::string_view name);

// Sets *text to the bytes of the file at name: a small file such as a
// settings file. False with *err set when it cannot be opened (as
// FileSystem::OpenForReading opens it), read or closed.
bool ReadWholeFile(FileSystem& files, const std::string& name,
                   std::string* text, FileError* err);

// The mode of a file that a Gopher server hands out (menus, result files):
// everyone may read it, only its owner write it, and no one run it (a
// server runs a menu file that others may execute as a program).
inline constexpr int kServedFileMode = 0644;

// Replaces the file of the given name with one holding bytes, written as
// by CreateReplacing and Close, with mode kServedFileMode whatever the
// umask, from before it takes the name.
void ReplaceServedFile(ToolContext& context, const std::string& name,
                       std::string_view bytes);

// As ReplaceServedFile, but a file that already holds exactly bytes is left
// as it is. That saves a new file and a rename, and with them the flush
// that ext4 starts for a file renamed over another. An unchanged file of
// another mode gets that mode in place (one that cannot, such as a
// symbolic link, is replaced). REQUIRES: name is a regular file or
// missing, as it is opened to be compared.
void ReplaceServedFileUnlessUnchanged(ToolContext& context,
                                      const std::string& name,
                                      std::string_view bytes);

}  // namespace gophertab

#endif  // COMMON_TEXT_FILE_H_
