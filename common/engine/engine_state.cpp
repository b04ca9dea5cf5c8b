#include "common/engine/engine_state.h"

#include <filesystem>
#include <system_error>

namespace gophertab {

// Never destroyed: a table still open when the process ends is closed by
// its end, which loses the changes gathered since the last save.
EngineState& State() {
  static EngineState& state = *new EngineState;
  return state;
}

std::string TablePath(std::string_view name) {
  return std::string(name) + ".DB";
}

EngineResult FileExists(const std::string& path, bool* exists) {
  std::error_code error;
  *exists = std::filesystem::exists(path, error);
  return error ? kDiskError : kSuccess;
}

EngineResult ExistingTablePath(std::string_view name, std::string* path) {
  *path = TablePath(name);
  bool exists = false;
  EngineResult result = FileExists(*path, &exists);
  if (result != kSuccess) return result;
  return exists ? kSuccess : kTableNotFound;
}

bool IsOpenHere(const std::string& path) {
  bool open = false;
  State().tables.ForEach([&](const SqliteTable& table) {
    std::error_code error;
    if (std::filesystem::equivalent(table.Path(), path, error)) open = true;
  });
  return open;
}

EngineResult FindTable(TableHandle handle, SqliteTable** table) {
  EngineState& state = State();
  if (!state.started) return kEngineNotStarted;
  *table = state.tables.Find(handle);
  return *table ? kSuccess : kInvalidTableHandle;
}

EngineResult FindRecord(RecordHandle handle, RecordBuffer** record) {
  EngineState& state = State();
  if (!state.started) return kEngineNotStarted;
  *record = state.records.Find(handle);
  return *record ? kSuccess : kInvalidRecordHandle;
}

EngineResult FindTableRecord(TableHandle table_handle,
                             RecordHandle record_handle, SqliteTable** table,
                             RecordBuffer** record) {
  EngineResult result = FindTable(table_handle, table);
  if (result == kSuccess) result = FindRecord(record_handle, record);
  if (result == kSuccess && (*record)->table != table_handle) {
    return kInvalidRecordHandle;
  }
  return result;
}

bool ValidField(const TableLayout& layout, FieldHandle field) {
  return field >= 1 && field <= layout.fields.size();
}

EngineResult FindValue(RecordHandle handle, FieldHandle field,
                       const FieldType** type, FieldValue** value) {
  RecordBuffer* record = nullptr;
  EngineResult result = FindRecord(handle, &record);
  if (result != kSuccess) return result;
  if (!ValidField(*record->layout, field)) return kInvalidFieldHandle;
  *type = &record->layout->fields[field - 1].type;
  *value = &record->values[field - 1];
  return kSuccess;
}

}  // namespace gophertab
