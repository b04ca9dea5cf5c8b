// The operations on table files as a whole: whether one exists, creating
// one, giving it its key, removing it.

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
