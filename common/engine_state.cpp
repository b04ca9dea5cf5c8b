/*
 * Turns the numeric handles that callers hold into open tables and record buffers, all of which
 * sit in one process-wide EngineState. New handles come from a counter for each kind that steps
 * past numbers still in use. The look-ups test whether the engine is started before they search a
 * map, and FindTableRecord and FindValue build on them and pass their first failure on.
 */
#include "common/engine_state.h"

#include <filesystem>
#include <system_error>

namespace gophertab {

namespace {

template <typename OpenMap>
bool NextHandle(const OpenMap& open, uint16_t* last, uint16_t* handle) {
  // One step for each number from 1 to 0xffff, so a full map ends in false. After 0xffff comes 1:
  // 0 is never given out and can stand for no handle.
  for (int tried = 0; tried < 0xffff; ++tried) {
    *last = *last == 0xffff ? 1 : *last + 1;
    if (!open.contains(*last)) {
      *handle = *last;
      return true;
    }
  }
  return false;
}

}  // namespace

// Never destroyed: a table still open when the process ends is closed by
// its end, which loses the changes gathered since the last save.
EngineState& State() {
  static EngineState& state = *new EngineState;
  return state;
}

bool NewTableHandle(TableHandle* handle) {
  EngineState& state = State();
  return NextHandle(state.tables, &state.last_table, handle);
}

bool NewRecordHandle(RecordHandle* handle) {
  EngineState& state = State();
  return NextHandle(state.records, &state.last_record, handle);
}

std::string TablePath(std::string_view name) {
  return std::string(name) + ".DB";
}

EngineResult FileExists(const std::string& path, bool* exists) {
  std::error_code error;
  *exists = std::filesystem::exists(path, error);
  // A missing file is no error: *exists is then false and error stays clear.
  return error ? kDiskError : kSuccess;
}

bool IsOpenHere(const std::string& path) {
  for (const auto& [handle, table] : State().tables) {
    std::error_code error;
    // Compares the files themselves, so another spelling of the path or a link also matches. A
    // failed comparison counts as no match.
    if (std::filesystem::equivalent(table->Path(), path, error)) return true;
  }
  return false;
}

EngineResult FindTable(TableHandle handle, SqliteTable** table) {
  EngineState& state = State();
  if (!state.started) return kEngineNotStarted;
  auto it = state.tables.find(handle);
  if (it == state.tables.end()) return kInvalidTableHandle;
  *table = it->second.get();
  return kSuccess;
}

EngineResult FindRecord(RecordHandle handle, RecordBuffer** record) {
  EngineState& state = State();
  if (!state.started) return kEngineNotStarted;
  auto it = state.records.find(handle);
  if (it == state.records.end()) return kInvalidRecordHandle;
  *record = &it->second;
  return kSuccess;
}

EngineResult FindTableRecord(TableHandle table_handle,
                             RecordHandle record_handle, SqliteTable** table,
                             RecordBuffer** record) {
  EngineResult result = FindTable(table_handle, table);
  if (result == kSuccess) result = FindRecord(record_handle, record);
  // Both handles can be valid and still not belong together; the layouts may differ.
  if (result == kSuccess && (*record)->table != table_handle) {
    return kInvalidRecordHandle;
  }
  return result;
}

// Handles count from 1 and vector indexes from 0: with 3 fields, 1 to 3 pass. FindValue subtracts
// 1 only after this check.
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
