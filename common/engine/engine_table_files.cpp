// The operations on table files as a whole: whether one exists, creating
// one, giving it its key, renaming and removing it.

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/engine/engine.h"
#include "common/engine/engine_catalog.h"
#include "common/engine/engine_state.h"
#include "common/engine/engine_view.h"
#include "common/engine/sqlite_connection.h"

namespace gophertab {

namespace {

// The files SQLite keeps beside a database file.
constexpr const char* kSideFileSuffixes[] = {"-wal", "-shm", "-journal"};

void RemoveSideFiles(const std::string& path) {
  for (const char* suffix : kSideFileSuffixes) {
    std::error_code error;  // A side file that is not there is fine.
    std::filesystem::remove(path + suffix, error);
  }
}

// Renames from to to unless to exists: *taken says whether it did.
bool RenameUnlessTaken(const std::string& from, const std::string& to,
                       bool* taken) {
  *taken = false;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                  RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EEXIST) {
    *taken = true;
    return false;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without that rename: a link fails as well when to exists.
  if (::link(from.c_str(), to.c_str()) != 0) {
    *taken = errno == EEXIST;
    return false;
  }
  return ::unlink(from.c_str()) == 0;
}

bool SyncDirectoryOf(const std::string& path) {
  const std::filesystem::path directory =
      std::filesystem::path(path).parent_path();
  const int fd = ::open(directory.empty() ? "." : directory.c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return synced;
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
  TableLayout layout;
  EngineResult result =
      LayoutFromDefinition(field_count, names, types, &layout);
  if (result != kSuccess) return result;
  const std::string path = TablePath(name);
  // Made exclusively, so that an existing file is never taken over.
  std::FILE* file = std::fopen(path.c_str(), "wx");
  if (file == nullptr) return errno == EEXIST ? kTableExists : kDiskError;
  if (std::fclose(file) != 0) result = kDiskError;
  SqliteConnection db;
  if (result == kSuccess) result = OpenConnection(path, false, &db);
  if (result == kSuccess)
    result = WriteNewTable(db.get(), layout, ViewName(name));
  db.reset();
  if (result != kSuccess) {
    std::error_code error;  // Removing what was made, as far as it goes.
    std::filesystem::remove(path, error);
    RemoveSideFiles(path);
  }
  return result;
}

EngineResult AddPrimaryKey(std::string_view name, int key_count,
                           std::span<const FieldHandle> handles, int mode) {
  if (!State().started) return kEngineNotStarted;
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
  return ReplaceKey(db.get(), key_count, &layout);
}

EngineResult RenameTable(std::string_view from, std::string_view to) {
  if (!State().started) return kEngineNotStarted;
  std::string from_path;
  EngineResult result = ExistingTablePath(from, &from_path);
  if (result != kSuccess) return result;
  if (IsOpenHere(from_path)) return kTableIsOpen;
  const std::string to_path = TablePath(to);
  bool exists = false;
  result = FileExists(to_path, &exists);
  if (result != kSuccess) return result;
  if (exists) return kTableExists;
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
  for (const char* suffix : kSideFileSuffixes) {
    if (std::rename((from_path + suffix).c_str(), (to_path + suffix).c_str()) !=
            0 &&
        errno != ENOENT) {
      return kDiskError;
    }
  }
  bool taken = false;
  if (!RenameUnlessTaken(from_path, to_path, &taken)) {
    return taken ? kTableExists : kDiskError;
  }
  return SyncDirectoryOf(to_path) ? kSuccess : kDiskError;
}

EngineResult RemoveTable(std::string_view name) {
  if (!State().started) return kEngineNotStarted;
  const std::string path = TablePath(name);
  if (IsOpenHere(path)) return kTableIsOpen;
  std::error_code error;
  const bool removed = std::filesystem::remove(path, error);
  if (error) return kDiskError;
  if (!removed) return kTableNotFound;
  RemoveSideFiles(path);
  return kSuccess;
}

}  // namespace gophertab
