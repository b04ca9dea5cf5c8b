// The engine's operations: process-wide state, handles and argument checks.
// The table files themselves are SqliteTable's and engine_catalog's.

#include "common/engine.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "common/engine_catalog.h"
#include "common/engine_fields.h"
#include "common/sqlite_connection.h"
#include "common/sqlite_table.h"

namespace gophertab {

namespace {

// Gives out numeric handles for open tables and record buffers and checks them on later calls,
// with one process-wide EngineState behind all operations. InitEngine comes first and ExitEngine
// last. In between a table is opened, then a buffer for that table; values go from the Put calls
// through the buffer to AppendRecord, or from the current record through GetRecord to the Get
// calls. FindTable, FindRecord, FindTableRecord and FindValue turn handles into objects and refuse
// unknown ones. CreateTable, AddPrimaryKey and RemoveTable work on files by table name instead,
// and the last two refuse a table that is open here.
constexpr int kLeastSqliteVersion = 3037000;  // STRICT tables.
// The files SQLite keeps beside a database file.
constexpr const char* kSideFileSuffixes[] = {"-wal", "-shm", "-journal"};

struct RecordBuffer {
  // Lets FindTableRecord refuse a buffer made for another table, and CloseTable find the buffers
  // to drop.
  TableHandle table;
  const TableLayout* layout;  // The open table's; the buffer closes with it.
  // One value for each field of the layout, in the same order: values[i] belongs to
  // layout->fields[i].
  std::vector<FieldValue> values;
};

struct EngineState {
  bool started = false;
  // Held by pointer, so a table keeps its address, and buffers can point at its layout, while
  // other entries come and go.
  std::map<TableHandle, std::unique_ptr<SqliteTable>> tables;
  std::map<RecordHandle, RecordBuffer> records;
  // Handles are given out in turn, so that a stale one stays invalid until
  // the numbers wrap around.
  TableHandle last_table = 0;
  // ExitEngine leaves both counters as they are: if the last handle was 1, the first one after a
  // restart is 2, and the old 1 stays unknown.
  RecordHandle last_record = 0;
};

// Never destroyed: a table still open when the process ends is closed by
// its end, which loses the changes gathered since the last save.
EngineState& State() {
  static EngineState& state = *new EngineState;
  return state;
}

// The free handle after *last, wrapping around; false when none is free.
template <typename OpenMap>
bool NextHandle(const OpenMap& open, uint16_t* last, uint16_t* handle) {
  // With 65535 tries each number from 1 to 65535 is looked at once. After 65535 comes 1, never 0,
  // because OpenTable and OpenRecordBuffer give 0 when they fail.
  for (int tried = 0; tried < 0xffff; ++tried) {
    *last = *last == 0xffff ? 1 : *last + 1;
    if (!open.contains(*last)) {
      *handle = *last;
      return true;
    }
  }
  // Reached only when all 65535 numbers are in use.
  return false;
}

std::string TablePath(std::string_view name) {
  return std::string(name) + ".DB";
}

// A missing file is no error here: *exists is then false and the result kSuccess. Only a failed
// query, such as a directory that may not be searched, gives kDiskError.
EngineResult FileExists(const std::string& path, bool* exists) {
  std::error_code error;
  *exists = std::filesystem::exists(path, error);
  return error ? kDiskError : kSuccess;
}

// Compares the files themselves, not the spelling of their paths, so "a.DB" and "./a.DB" count as
// the same table. When the comparison fails, as for a path that does not exist, the table counts
// as not open.
bool IsOpenHere(const std::string& path) {
  for (const auto& [handle, table] : State().tables) {
    std::error_code error;
    if (std::filesystem::equivalent(table->Path(), path, error)) return true;
  }
  return false;
}

void RemoveSideFiles(const std::string& path) {
  for (const char* suffix : kSideFileSuffixes) {
    std::error_code error;  // A side file that is not there is fine.
    std::filesystem::remove(path + suffix, error);
  }
}

// Checks for a started engine before the handle, so a call made too early gives kEngineNotStarted
// and not kInvalidTableHandle. *table is set only on success and stays owned by the map.
EngineResult FindTable(TableHandle handle, SqliteTable** table) {
  EngineState& state = State();
  if (!state.started) return kEngineNotStarted;
  auto it = state.tables.find(handle);
  if (it == state.tables.end()) return kInvalidTableHandle;
  *table = it->second.get();
  return kSuccess;
}

// The pointer given leads into the map's own entry, so what is written through it changes the
// buffer itself. It holds until that entry is erased.
EngineResult FindRecord(RecordHandle handle, RecordBuffer** record) {
  EngineState& state = State();
  if (!state.started) return kEngineNotStarted;
  auto it = state.records.find(handle);
  if (it == state.records.end()) return kInvalidRecordHandle;
  *record = &it->second;
  return kSuccess;
}

// A record buffer of the table.
EngineResult FindTableRecord(TableHandle table_handle,
                             RecordHandle record_handle, SqliteTable** table,
                             RecordBuffer** record) {
  EngineResult result = FindTable(table_handle, table);
  if (result == kSuccess) result = FindRecord(record_handle, record);
  // Past this check the buffer's layout is this table's own, so a field number valid for the table
  // is also a valid index into the buffer's values.
  if (result == kSuccess && (*record)->table != table_handle) {
    return kInvalidRecordHandle;
  }
  return result;
}

// Field handles count from 1. With three fields 1, 2 and 3 pass, while 0 and 4 are refused; this
// must come before each use of field - 1 as an index, since 0 - 1 would miss the vector.
bool ValidField(const TableLayout& layout, FieldHandle field) {
  return field >= 1 && field <= layout.fields.size();
}

// The buffer's value of the field, and the field's type.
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

// Blanks by field kind, so the layout must already be set and values must have one entry for each
// of its fields.
void MakeBlankRecord(RecordBuffer* record) {
  for (size_t i = 0; i < record->values.size(); ++i) {
    MakeBlank(record->layout->fields[i].type.kind, &record->values[i]);
  }
}

// Keeps at most size - 1 bytes: size 10 cuts "Description" to "Descripti". Size 1, 0 or a negative
// one gives the empty text; the test for size > 0 keeps a negative size from turning into a huge
// limit.
std::string CutText(std::string_view text, int size) {
  const size_t limit = size > 0 ? static_cast<size_t>(size) - 1 : 0;
  return std::string(text.substr(0, limit));
}

}  // namespace

bool LoadEngine(std::string* error_text) {
  // SQLite packs its version as major * 1000000 + minor * 1000 + patch, so the least one is
  // 3.37.0.
  if (sqlite3_libversion_number() < kLeastSqliteVersion) {
    *error_text = "overlay not found";
    return false;
  }
  // This starts the library only. The engine's own state stays unstarted until InitEngine.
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
  // SQLite may be running already after LoadEngine; a repeated sqlite3_initialize then does
  // nothing and answers SQLITE_OK.
  EngineResult result = ResultFromSqlite(sqlite3_initialize());
  if (result == kSuccess) state.started = true;
  return result;
}

EngineResult ExitEngine() {
  EngineState& state = State();
  if (!state.started) return kEngineNotStarted;
  EngineResult result = kSuccess;
  // Goes on after a failed close, so that each table gets its chance to save. The first failure is
  // the one reported.
  for (auto& [handle, table] : state.tables) {
    EngineResult closed = table->Close();
    if (result == kSuccess) result = closed;
  }
  // The buffers point into the tables' layouts, so they go before the tables do.
  state.records.clear();
  state.tables.clear();
  state.started = false;
  return result;
}

EngineResult TableExists(std::string_view name, bool* exists) {
  *exists = false;
  // *exists is already false here, so a caller that looks at it after a failure finds a set value.
  if (!State().started) return kEngineNotStarted;
  return FileExists(TablePath(name), exists);
}

EngineResult CreateTable(std::string_view name, int field_count,
                         std::span<const std::string> names,
                         std::span<const std::string> types) {
  if (!State().started) return kEngineNotStarted;
  TableLayout layout;
  // The definition is checked before the disk is touched, so a refused one leaves no file behind.
  EngineResult result =
      LayoutFromDefinition(field_count, names, types, &layout);
  if (result != kSuccess) return result;
  const std::string path = TablePath(name);
  // Made exclusively, so that an existing file is never taken over.
  std::FILE* file = std::fopen(path.c_str(), "wx");
  // EEXIST is what the exclusive mode gives for a file that is already there. Returning at once
  // matters: the cleanup below would delete that existing table.
  if (file == nullptr) return errno == EEXIST ? kTableExists : kDiskError;
  if (std::fclose(file) != 0) result = kDiskError;
  SqliteConnection db;
  // SQLite takes the empty file just made for an empty database. From here each step runs only if
  // the ones before it succeeded, and all failures meet in the cleanup below.
  if (result == kSuccess) result = OpenConnection(path, false, &db);
  if (result == kSuccess) result = WriteNewTable(db.get(), layout);
  // The connection is closed before the cleanup, so that SQLite is done with the file and its side
  // files when they are removed.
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
  // Comparing with the list's length first keeps the loop below inside handles. A negative count
  // is refused before the cast could make it a huge number.
  if (key_count < 0 || static_cast<size_t>(key_count) > handles.size()) {
    return kInvalidKeyCount;
  }
  // The key must be the leading fields in order: for key_count 2 the handles 1, 2 pass, and 2, 1
  // fails at the first entry. With key_count 0 nothing is compared.
  for (int i = 0; i < key_count; ++i) {
    if (handles[i] != i + 1) return kInvalidFieldHandle;
  }
  const std::string path = TablePath(name);
  bool exists = false;
  EngineResult result = FileExists(path, &exists);
  if (result != kSuccess) return result;
  if (!exists) return kTableNotFound;
  // The key is replaced through a connection of its own, so a table that this process has open is
  // refused.
  if (IsOpenHere(path)) return kTableIsOpen;
  SqliteConnection db;
  TableLayout layout;
  result = OpenConnection(path, false, &db);
  if (result == kSuccess) result = ReadLayout(db.get(), &layout);
  if (result != kSuccess) return result;
  // The field count is known only once the layout has been read from the file, so this half of the
  // count check has to wait until here.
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
  // remove gives false without an error when there was no such file, which tells kTableNotFound
  // from kDiskError without asking for the file first.
  const bool removed = std::filesystem::remove(path, error);
  if (error) return kDiskError;
  if (!removed) return kTableNotFound;
  RemoveSideFiles(path);
  return kSuccess;
}

EngineResult OpenTable(std::string_view name, TableHandle* table, int index,
                       bool save_every_change) {
  *table = 0;
  EngineState& state = State();
  if (!state.started) return kEngineNotStarted;
  if (index != 0) return kInvalidKeyMode;
  const std::string path = TablePath(name);
  bool exists = false;
  EngineResult result = FileExists(path, &exists);
  if (result != kSuccess) return result;
  if (!exists) return kTableNotFound;
  TableHandle handle = 0;
  // The handle is picked before the file is opened, so a full map is refused without touching the
  // table. If the open then fails, that number is merely skipped.
  if (!NextHandle(state.tables, &state.last_table, &handle)) {
    return kTooManyOpenTables;
  }
  std::unique_ptr<SqliteTable> opened;
  // Open takes the opposite sense of the caller's flag: whether changes are gathered, not whether
  // each is saved.
  result = SqliteTable::Open(path, !save_every_change, &opened);
  if (result != kSuccess) return result;
  state.tables.emplace(handle, std::move(opened));
  *table = handle;
  return kSuccess;
}

EngineResult CloseTable(TableHandle table) {
  SqliteTable* open = nullptr;
  EngineResult result = FindTable(table, &open);
  if (result != kSuccess) return result;
  // Buffers and handle are dropped below even when this fails, so the caller gets the failure once
  // and cannot try again with the same handle.
  result = open->Close();
  EngineState& state = State();
  // Buffers of this table must not outlive it: their layout pointer leads into the table erased
  // below.
  std::erase_if(state.records, [table](const auto& entry) {
    return entry.second.table == table;
  });
  state.tables.erase(table);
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
  EngineState& state = State();
  RecordHandle handle = 0;
  if (!NextHandle(state.records, &state.last_record, &handle)) {
    return kTooManyRecordBuffers;
  }
  const TableLayout& layout = open->Layout();
  RecordBuffer& buffer = state.records[handle];
  // layout is a reference into the open table, so its address stays good for as long as the table
  // is open.
  buffer = {table, &layout, std::vector<FieldValue>(layout.fields.size())};
  MakeBlankRecord(&buffer);
  *record = handle;
  return kSuccess;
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
  // The value is changed in the buffer only; the table sees it when AppendRecord passes the buffer
  // on.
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
  // The buffer stays open and keeps its values, so the next record can start from this one.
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
  // Asked before the copy, so without a current record the buffer keeps what it held.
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
    // Takes the first match in field order. The position found plus 1 is the handle: the field at
    // index 0 has handle 1.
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
  *name = CutText(open->Layout().fields[field - 1].name, size);
  return kSuccess;
}

EngineResult GetFieldType(TableHandle table, FieldHandle field, int size,
                          std::string* type) {
  type->clear();
  SqliteTable* open = nullptr;
  EngineResult result = FindTable(table, &open);
  if (result != kSuccess) return result;
  if (!ValidField(open->Layout(), field)) return kInvalidFieldHandle;
  *type = CutText(TypeText(open->Layout().fields[field - 1].type), size);
  return kSuccess;
}

EngineResult IsFieldBlank(RecordHandle record, FieldHandle field, bool* blank) {
  *blank = false;
  const FieldType* type = nullptr;
  FieldValue* value = nullptr;
  EngineResult result = FindValue(record, field, &type, &value);
  // On failure *blank stays false, so false alone does not prove that the field holds a value.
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
  // The type is checked before the value is read, so a blank number field also gives
  // kTypeMismatch, not an empty text.
  if (type->kind != FieldKind::kAlpha) return kTypeMismatch;
  *text = CutText(value->text, size);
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
  // A blank date leaves the 0 set above and still succeeds.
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
  // Checked after the handles and the field, so with several bad arguments the mode is reported
  // last.
  if (mode != kSearchFirst && mode != kSearchNext && mode != kSearchClosest) {
    return kInvalidSearchMode;
  }
  // Search counts fields from 0, the handles from 1: field 3 is looked up as index 2, in the table
  // and in the buffer alike.
  return open->Search(field - 1, buffer->values[field - 1], mode);
}

}  // namespace gophertab
