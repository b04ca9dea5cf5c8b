// The operations on table files as a whole: whether one exists, creating
// one, giving it its key, renaming and removing it.

#include <memory>
#include <string>

#include "common/engine/engine.h"
#include "common/engine/engine_catalog.h"
#include "common/engine/engine_state.h"
#include "common/engine/engine_view.h"
#include "common/engine/sqlite_connection.h"
#include "common/platform/file_system.h"

namespace gophertab {

namespace {

// As fopen makes a file: read and write for all, before the umask.
constexpr int kNewTableFileMode = 0666;

void RemoveSideFiles(const std::string& path) {
  for (const char* suffix : kSideFileSuffixes) {
    FileError err;  // A side file that is not there is fine.
    static_cast<void>(EngineFiles().RemoveFile(path + suffix, &err));
  }
}

}  // namespace

EngineResult TableExists(std::string_view name, bool* exists) {
  *exists = false;
  if (!State().started) return kEngineNotStarted;
  return FileExists(TablePath(name), exists);
}

EngineResult CreateTable(std::string_view name, int field_count,
                         std::span<const std::string> names,
                         std::span<const std::string> types) {
  if (!State().started) return kEngineNotStarted;
  State().open_failure_line.clear();
  TableLayout layout;
  EngineResult result =
      LayoutFromDefinition(field_count, names, types, &layout);
  if (result != kSuccess) return result;
  const std::string path = TablePath(name);
  // Made exclusively, so that an existing file is never taken over.
  FileError err;
  std::unique_ptr<WritableFile> file =
      EngineFiles().CreateNew(path, kNewTableFileMode, &err);
  if (!file) {
    return err.kind == FileErrorKind::kExists ? kTableExists : kDiskError;
  }
  if (!file->Close(&err)) result = kDiskError;
  SqliteConnection db;
  if (result == kSuccess) result = OpenNewConnection(path, &db);
  if (result == kSuccess)
    result = WriteNewTable(db.get(), layout, ViewName(name));
  db.reset();
  if (result != kSuccess) {
    // Removing what was made, as far as it goes.
    static_cast<void>(EngineFiles().RemoveFile(path, &err));
    RemoveSideFiles(path);
  }
  return result;
}

EngineResult AddPrimaryKey(std::string_view name, int key_count,
                           std::span<const FieldHandle> handles, int mode) {
  if (!State().started) return kEngineNotStarted;
  State().open_failure_line.clear();
  if (mode != 0) return kInvalidKeyMode;
  if (key_count < 0 || static_cast<size_t>(key_count) > handles.size()) {
    return kInvalidKeyCount;
  }
  for (int i = 0; i < key_count; ++i) {
    if (handles[i] != i + 1) return kInvalidFieldHandle;
  }
  std::string path;
  EngineResult result = ExistingTablePath(name, &path);
  if (result != kSuccess) return result;
  if (IsOpenHere(path)) return kTableIsOpen;
  SqliteConnection db;
  TableLayout layout;
  result = OpenConnection(path, false, &db);
  if (result == kSuccess) result = ReadLayout(db.get(), &layout);
  if (result != kSuccess) return result;
  if (static_cast<size_t>(key_count) > layout.fields.size()) {
    return kInvalidKeyCount;
  }
  return ReplaceKey(db.get(), key_count, ViewName(name), &layout);
}

EngineResult RenameTable(std::string_view from, std::string_view to) {
  if (!State().started) return kEngineNotStarted;
  State().open_failure_line.clear();
  std::string from_path;
  EngineResult result = ExistingTablePath(from, &from_path);
  if (result != kSuccess) return result;
  if (IsOpenHere(from_path)) return kTableIsOpen;
  const std::string to_path = TablePath(to);
  bool exists = false;
  result = FileExists(to_path, &exists);
  if (result != kSuccess) return result;
  if (exists) return kTableExists;
  // Something planted at a side file's name that the moves below leave in
  // place (no such side file to move) would meet the new table.
  std::string to_file;
  result = FindTableFile(to_path, &to_file, &State().open_failure_line);
  if (result != kSuccess) return result;
  {
    // The view is named after the table: from now on, after to.
    SqliteConnection db;
    TableLayout layout;
    result = OpenConnection(from_path, false, &db);
    if (result == kSuccess) result = ReadLayout(db.get(), &layout);
    if (result == kSuccess) {
      result = ReplaceViews(db.get(), ViewName(to), layout);
    }
    if (result != kSuccess) return result;
  }
  // The side files go first, replacing any that a removed table of that
  // name left behind (a stale log must never meet a new table); until the
  // table file follows, there is no table of that name. The tools that make
  // tables take turns on a name, so no other table is made there meanwhile.
  FileSystem& files = EngineFiles();
  FileError err;
  for (const char* suffix : kSideFileSuffixes) {
    if (!files.Rename(from_path + suffix, to_path + suffix, &err) &&
        err.kind != FileErrorKind::kMissing) {
      return kDiskError;
    }
  }
  if (!files.RenameNoReplace(from_path, to_path, &err)) {
    return err.kind == FileErrorKind::kExists ? kTableExists : kDiskError;
  }
  return files.SyncDirectoryOf(to_path, &err) ? kSuccess : kDiskError;
}

EngineResult RemoveTable(std::string_view name) {
  if (!State().started) return kEngineNotStarted;
  const std::string path = TablePath(name);
  if (IsOpenHere(path)) return kTableIsOpen;
  FileError err;
  if (!EngineFiles().RemoveFile(path, &err)) {
    return err.kind == FileErrorKind::kMissing ? kTableNotFound : kDiskError;
  }
  RemoveSideFiles(path);
  return kSuccess;
}

}  // namespace gophertab
