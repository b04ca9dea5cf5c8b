// The engine's operations on open tables, record buffers and fields:
// argument checks and handles. Table files as a whole are
// engine_table_files.cpp's; the files' contents SqliteTable's.

#include "common/engine/engine.h"

#include <sqlite3.h>

#include <memory>
#include <utility>
#include <vector>

#include "common/engine/engine_fields.h"
#include "common/engine/engine_state.h"
#include "common/engine/engine_view.h"
#include "common/engine/sqlite_connection.h"
#include "common/engine/sqlite_table.h"

namespace gophertab {

namespace {

constexpr int kLeastSqliteVersion = 3037000;  // STRICT tables.

void MakeBlankRecord(RecordBuffer* record) {
  for (size_t i = 0; i < record->values.size(); ++i) {
    MakeBlank(record->layout->fields[i].type.kind, &record->values[i]);
  }
}

// Gives text, cut to size - 1 bytes, to *out.
void AssignCut(std::string_view text, int size, std::string* out) {
  const size_t limit = size > 0 ? static_cast<size_t>(size) - 1 : 0;
  out->assign(text.substr(0, limit));
}

}  // namespace

bool LoadEngine(std::string* error_text) {
  if (sqlite3_libversion_number() < kLeastSqliteVersion) {
    *error_text = "overlay not found";
    return false;
  }
  int code = sqlite3_initialize();
  if (code == SQLITE_OK) return true;
  *error_text = code == SQLITE_NOMEM
                    ? "Heap fragmented - Engine cannot be loaded"
                    : "loading overlay";
  return false;
}

EngineResult InitEngine() {
  EngineState& state = State();
  if (state.started) return kEngineAlreadyStarted;
  EngineResult result = ResultFromSqlite(sqlite3_initialize());
  if (result == kSuccess) state.started = true;
  return result;
}

EngineResult ExitEngine() {
  EngineState& state = State();
  if (!state.started) return kEngineNotStarted;
  EngineResult result = kSuccess;
  state.tables.ForEach([&result](SqliteTable& table) {
    EngineResult closed = table.Close();
    if (result == kSuccess) result = closed;
  });
  state.records.Clear();
  state.tables.Clear();
  state.started = false;
  return result;
}

EngineResult OpenTable(std::string_view name, TableHandle* table, int index,
                       bool save_every_change) {
  *table = 0;
  EngineState& state = State();
  if (!state.started) return kEngineNotStarted;
  if (index != 0) return kInvalidKeyMode;
  std::string path;
  EngineResult result = ExistingTablePath(name, &path);
  if (result != kSuccess) return result;
  std::unique_ptr<SqliteTable> opened;
  result = SqliteTable::Open(path, ViewName(name), !save_every_change, &opened);
  if (result != kSuccess) return result;
  *table = state.tables.Add(std::move(opened));
  return *table != 0 ? kSuccess : kTooManyOpenTables;
}

EngineResult CloseTable(TableHandle table) {
  SqliteTable* open = nullptr;
  EngineResult result = FindTable(table, &open);
  if (result != kSuccess) return result;
  result = open->Close();
  EngineState& state = State();
  state.records.RemoveIf(
      [table](const RecordBuffer& buffer) { return buffer.table == table; });
  state.tables.Remove(table);
  return result;
}

EngineResult SaveTable(TableHandle table) {
  SqliteTable* open = nullptr;
  EngineResult result = FindTable(table, &open);
  return result == kSuccess ? open->Save() : result;
}

EngineResult OpenRecordBuffer(TableHandle table, RecordHandle* record) {
  *record = 0;
  SqliteTable* open = nullptr;
  EngineResult result = FindTable(table, &open);
  if (result != kSuccess) return result;
  const TableLayout& layout = open->Layout();
  auto buffer = std::make_unique<RecordBuffer>(RecordBuffer{
      table, &layout, std::vector<FieldValue>(layout.fields.size())});
  MakeBlankRecord(buffer.get());
  *record = State().records.Add(std::move(buffer));
  return *record != 0 ? kSuccess : kTooManyRecordBuffers;
}

EngineResult EmptyRecordBuffer(RecordHandle record) {
  RecordBuffer* buffer = nullptr;
  EngineResult result = FindRecord(record, &buffer);
  if (result == kSuccess) MakeBlankRecord(buffer);
  return result;
}

EngineResult PutAlpha(RecordHandle record, FieldHandle field,
                      std::string_view text) {
  const FieldType* type = nullptr;
  FieldValue* value = nullptr;
  EngineResult result = FindValue(record, field, &type, &value);
  return result == kSuccess ? PutAlphaValue(*type, text, value) : result;
}

EngineResult PutLong(RecordHandle record, FieldHandle field, int32_t number) {
  const FieldType* type = nullptr;
  FieldValue* value = nullptr;
  EngineResult result = FindValue(record, field, &type, &value);
  return result == kSuccess ? PutLongValue(*type, number, value) : result;
}

EngineResult AppendRecord(TableHandle table, RecordHandle record) {
  SqliteTable* open = nullptr;
  RecordBuffer* buffer = nullptr;
  EngineResult result = FindTableRecord(table, record, &open, &buffer);
  return result == kSuccess ? open->Append(buffer->values) : result;
}

EngineResult GotoFirstRecord(TableHandle table) {
  SqliteTable* open = nullptr;
  EngineResult result = FindTable(table, &open);
  return result == kSuccess ? open->GotoFirst() : result;
}

EngineResult GotoNextRecord(TableHandle table) {
  SqliteTable* open = nullptr;
  EngineResult result = FindTable(table, &open);
  return result == kSuccess ? open->GotoNext() : result;
}

EngineResult GetRecord(TableHandle table, RecordHandle record) {
  SqliteTable* open = nullptr;
  RecordBuffer* buffer = nullptr;
  EngineResult result = FindTableRecord(table, record, &open, &buffer);
  if (result != kSuccess) return result;
  if (!open->HasCurrent()) return kNoCurrentRecord;
  buffer->values = open->Current();
  return kSuccess;
}

EngineResult CountFields(TableHandle table, int16_t* count) {
  *count = 0;
  SqliteTable* open = nullptr;
  EngineResult result = FindTable(table, &open);
  if (result == kSuccess) {
    *count = static_cast<int16_t>(open->Layout().fields.size());
  }
  return result;
}

EngineResult FindFieldHandle(TableHandle table, std::string_view name,
                             FieldHandle* field) {
  *field = 0;
  SqliteTable* open = nullptr;
  EngineResult result = FindTable(table, &open);
  if (result != kSuccess) return result;
  const std::vector<FieldDefinition>& fields = open->Layout().fields;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (SameFieldName(fields[i].name, name)) {
      *field = static_cast<FieldHandle>(i + 1);
      return kSuccess;
    }
  }
  return kNoSuchField;
}

EngineResult GetFieldName(TableHandle table, FieldHandle field, int size,
                          std::string* name) {
  name->clear();
  SqliteTable* open = nullptr;
  EngineResult result = FindTable(table, &open);
  if (result != kSuccess) return result;
  if (!ValidField(open->Layout(), field)) return kInvalidFieldHandle;
  AssignCut(open->Layout().fields[field - 1].name, size, name);
  return kSuccess;
}

EngineResult GetFieldType(TableHandle table, FieldHandle field, int size,
                          std::string* type) {
  type->clear();
  SqliteTable* open = nullptr;
  EngineResult result = FindTable(table, &open);
  if (result != kSuccess) return result;
  if (!ValidField(open->Layout(), field)) return kInvalidFieldHandle;
  AssignCut(TypeText(open->Layout().fields[field - 1].type), size, type);
  return kSuccess;
}

EngineResult IsFieldBlank(RecordHandle record, FieldHandle field, bool* blank) {
  *blank = false;
  const FieldType* type = nullptr;
  FieldValue* value = nullptr;
  EngineResult result = FindValue(record, field, &type, &value);
  if (result == kSuccess) *blank = IsBlank(type->kind, *value);
  return result;
}

EngineResult GetAlpha(RecordHandle record, FieldHandle field, int size,
                      std::string* text) {
  text->clear();
  const FieldType* type = nullptr;
  FieldValue* value = nullptr;
  EngineResult result = FindValue(record, field, &type, &value);
  if (result != kSuccess) return result;
  if (type->kind != FieldKind::kAlpha) return kTypeMismatch;
  AssignCut(value->text, size, text);
  return kSuccess;
}

EngineResult GetLong(RecordHandle record, FieldHandle field, int32_t* number) {
  *number = 0;
  const FieldType* type = nullptr;
  FieldValue* value = nullptr;
  EngineResult result = FindValue(record, field, &type, &value);
  return result == kSuccess ? GetLongValue(*type, *value, number) : result;
}

EngineResult GetDate(RecordHandle record, FieldHandle field, int32_t* date) {
  *date = 0;
  const FieldType* type = nullptr;
  FieldValue* value = nullptr;
  EngineResult result = FindValue(record, field, &type, &value);
  if (result != kSuccess) return result;
  if (type->kind != FieldKind::kDate) return kTypeMismatch;
  if (!IsBlank(type->kind, *value)) *date = static_cast<int32_t>(value->number);
  return kSuccess;
}

EngineResult SearchField(TableHandle table, RecordHandle record,
                         FieldHandle field, int mode) {
  SqliteTable* open = nullptr;
  RecordBuffer* buffer = nullptr;
  EngineResult result = FindTableRecord(table, record, &open, &buffer);
  if (result != kSuccess) return result;
  if (!ValidField(open->Layout(), field)) return kInvalidFieldHandle;
  if (mode != kSearchFirst && mode != kSearchNext && mode != kSearchClosest) {
    return kInvalidSearchMode;
  }
  return open->Search(field - 1, buffer->values[field - 1], mode);
}

}  // namespace gophertab
