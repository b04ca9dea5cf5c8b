#include "search/seekwell_copy.h"

#include <memory>

#include "common/platform/file_system.h"
#include "common/platform/paths.h"

namespace gophertab {

namespace {

constexpr int kProgramMode = 0755;

// The whole file at path, read by open (OpenForReading or
// OpenForComparing).
template <typename Open>
bool ReadWhole(const std::string& path, Open open, std::string* bytes,
               FileError* err) {
  std::unique_ptr<ReadableFile> file = open(path, err);
  if (!file) return false;
  bytes->clear();
  bytes->reserve(static_cast<size_t>(file->Size()));
  char buffer[64 * 1024];
  for (;;) {
    size_t got = 0;
    if (!file->Read(buffer, sizeof buffer, &got, err)) return false;
    if (got == 0) break;
    bytes->append(buffer, got);
  }
  return file->Close(err);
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
  std::string program;
  if (!ReadWhole(
          installed,
          [&](const std::string& path, FileError* e) {
            return files.OpenForReading(path, e);
          },
          &program, err)) {
    err->text = "cannot read " + installed + ": " + err->text;
    return false;
  }
  std::string copied;
  FileError ignored;
  if (ReadWhole(
          copy,
          [&](const std::string& path, FileError* e) {
            return files.OpenForComparing(path, e);
          },
          &copied, &ignored) &&
      copied == program) {
    return true;
  }

  std::string made;
  std::unique_ptr<WritableFile> file =
      files.CreateUnique(copy, kProgramMode, &made, err);
  if (!file) {
    err->text = "cannot create a file beside " + copy + ": " + err->text;
    return false;
  }
  if (file->Write(program, err) && file->SetMode(kProgramMode, err) &&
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
