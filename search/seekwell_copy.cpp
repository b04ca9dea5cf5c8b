#include "search/seekwell_copy.h"

#include <memory>

#include "common/platform/file_system.h"
#include "common/platform/paths.h"

namespace gophertab {

namespace {

constexpr int kProgramMode = 0755;

// The rest of file, up to its end.
bool ReadRest(ReadableFile& file, std::string* bytes, FileError* err) {
  bytes->clear();
  bytes->reserve(static_cast<size_t>(file.Size()));
  char buffer[64 * 1024];
  for (;;) {
    size_t got = 0;
    if (!file.Read(buffer, sizeof buffer, &got, err)) return false;
    if (got == 0) return true;
    bytes->append(buffer, got);
  }
}

// Whether the copy bears the stamp of the program it was copied from, given
// after that program last changed: it holds the program's bytes unless
// someone gave it those stamps by hand. (A program put in place later, even
// with the same size and time, changes after the copy was stamped.)
bool StampedAsCopyOf(const FileStamp& program, const FileStamp& copy) {
  return copy.size == program.size &&
         copy.modified_nanoseconds == program.modified_nanoseconds &&
         program.changed_nanoseconds <= copy.changed_nanoseconds;
}

}  // namespace

std::optional<std::string> InstalledSeekwell(
    FileSystem& files, std::string_view glue_program,
    std::string_view installed_relative) {
  const std::string directory = DirectoryPart(glue_program);
  for (const std::string& candidate :
       {directory + "Seekwell", directory + std::string(installed_relative)}) {
    FileError err;
    if (files.OpenForReading(candidate, &err)) return candidate;
  }
  return std::nullopt;
}

bool KeepSeekwellCopyCurrent(FileSystem& files, const std::string& installed,
                             const std::string& copy, bool* replaced,
                             FileError* err) {
  *replaced = false;
  std::unique_ptr<ReadableFile> program = files.OpenForReading(installed, err);
  FileStamp program_stamp;
  if (!program || !program->Stamp(&program_stamp, err)) {
    err->text = "cannot read " + installed + ": " + err->text;
    return false;
  }
  FileError ignored;
  std::unique_ptr<ReadableFile> current =
      files.OpenForComparing(copy, &ignored);
  FileStamp copy_stamp;
  if (current && current->Stamp(&copy_stamp, &ignored) &&
      StampedAsCopyOf(program_stamp, copy_stamp)) {
    return true;
  }

  std::string bytes;
  if (!ReadRest(*program, &bytes, err) || !program->Close(err)) {
    err->text = "cannot read " + installed + ": " + err->text;
    return false;
  }
  std::string copied;
  if (current && ReadRest(*current, &copied, &ignored) && copied == bytes) {
    // A copy that is not the glue's own cannot be stamped; each check then
    // compares it again.
    (void)current->SetModified(program_stamp.modified_nanoseconds, &ignored);
    return true;
  }

  std::string made;
  std::unique_ptr<WritableFile> file =
      files.CreateUnique(copy, kProgramMode, &made, err);
  if (!file) {
    err->text = "cannot create a file beside " + copy + ": " + err->text;
    return false;
  }
  if (file->Write(bytes, err) && file->SetMode(kProgramMode, err) &&
      file->SetModified(program_stamp.modified_nanoseconds, err) &&
      file->Sync(err) && file->Close(err) && files.Rename(made, copy, err)) {
    *replaced = true;
    return true;
  }
  err->text = "cannot replace " + copy + ": " + err->text;
  FileError removal;
  (void)files.RemoveFile(made, &removal);
  return false;
}

}  // namespace gophertab
