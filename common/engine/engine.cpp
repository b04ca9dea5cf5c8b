// The engine's operations on open tables, record buffers and fields:
// argument checks and handles. Table files as a whole are
// engine_table_files.cpp's; the files' contents SqliteTable's.

#include "common/engine/engine.h"

#include <sqlite3.h>

#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "common/engine/engine_fields.h"
#include "common/engine/engine_state.h"
#include "common/engine/engine_view.h"
#include "common/engine/sqlite_connection.h"
#include "common/engine/sqlite_table.h"

namespace gophertab {

namespace {

// SQLite's own numbering, major * 1000000 + minor * 1000 + patch, which makes this 3.37.0.
constexpr int kLeastSqliteVersion = 3037000;  // STRICT tables.

// Needs a layout with at least as many fields as the record has values: values[i] belongs to
// fields[i], and its blank form depends on that field's kind.
void MakeBlankRecord(RecordBuffer* record) {
  for (size_t i = 0; i < record->values.size(); ++i) {
    MakeBlank(record->layout->fields[i].type.kind, &record->values[i]);
  }
}

// Gives text, cut to size - 1 bytes, to *out.
void AssignCut(std::string_view text, int size, std::string* out) {
  // A size of 21 lets 20 bytes through. Sizes of 1, 0 and below give empty text; without the test,
  // 0 - 1 would become a huge size_t and cut nothing.
  const size_t limit = size > 0 ? static_cast<size_t>(size) - 1 : 0;
  out->assign(text.substr(0, limit));
}

// GetFieldName and GetFieldType: the text that text_of gives of the field's
// definition, cut to size - 1 bytes; "" on failure.
template <typename TextOf>
EngineResult GetFieldText(TableHandle table, FieldHandle field, int size,
                          std::string* out, TextOf text_of) {
  out->clear();
  return WithTable(table, [field, size, out, text_of](SqliteTable& open) {
    // Field handles count from 1, so this check must come before field - 1 is used as an index.
    if (!ValidField(open.Layout(), field)) return kInvalidFieldHandle;
    // text_of may give a reference or a new string; either lives to the end of this statement,
    // long enough for the view that AssignCut reads.
    AssignCut(text_of(open.Layout().fields[field - 1]), size, out);
    return kSuccess;
  });
}

// Starts SQLite. Its memory statistics cost a lock and a count on every
// allocation, and the engine never reads them; they can be turned off only
// before the start, so a later call leaves them as they are.
int StartSqlite() {
  // On a running SQLite this call returns SQLITE_MISUSE, which is no reason to refuse the start,
  // so its code is dropped; sqlite3_initialize is then a harmless repeat.
  static_cast<void>(sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0));
  return sqlite3_initialize();
}

}  // namespace

// Gives nullptr when the engine can load, else the text of the failure. The version is judged
// first, so 3036000 gives "overlay not found" whatever start_code says.
const char* EngineLoadFailure(int sqlite_version, int start_code) {
  if (sqlite_version < kLeastSqliteVersion) return "overlay not found";
  if (start_code == SQLITE_OK) return nullptr;
  return start_code == SQLITE_NOMEM
             ? "Heap fragmented - Engine cannot be loaded"
             : "loading overlay";
}

// Starts SQLite but does not mark the engine as started, so InitEngine must still be called before
// a table can be opened. The error text is set on failure only.
bool LoadEngine(std::string* error_text) {
  const int version = sqlite3_libversion_number();
  // An older library is never started.
  const int start_code =
      version < kLeastSqliteVersion ? SQLITE_OK : StartSqlite();
  const char* failure = EngineLoadFailure(version, start_code);
  if (failure == nullptr) return true;
  *error_text = failure;
  return false;
}

void SetEngineFileSystem(FileSystem* files) {
  // The pointer is stored, not a copy, so the file system must outlive its use here; null puts the
  // POSIX one back.
  State().files = files != nullptr ? files : PosixFileSystem();
}

EngineResult InitEngine() {
  EngineState& state = State();
  // Starts are not counted: a second one is refused, and a single ExitEngine ends the engine.
  if (state.started) return kEngineAlreadyStarted;
  EngineResult result = ResultFromSqlite(StartSqlite());
  if (result == kSuccess) state.started = true;
  return result;
}

EngineResult ExitEngine() {
  EngineState& state = State();
  if (!state.started) return kEngineNotStarted;
  EngineResult result = kSuccess;
  // A failed close does not stop the loop, so the remaining tables are still closed; the first
  // failure is the one returned.
  state.tables.ForEach([&result](SqliteTable& table) {
    EngineResult closed = table.Close();
    if (result == kSuccess) result = closed;
  });
  // Record buffers point to the layouts of their tables, so they go first. The handles are dropped
  // even after a failed close.
  state.records.Clear();
  state.tables.Clear();
  state.started = false;
  return result;
}

EngineResult OpenTable(std::string_view name, TableHandle* table, int index,
                       bool save_every_change) {
  *table = 0;
  EngineState& state = State();
  // Cleared ahead of the checks, so a line from an earlier open is not taken for this one's.
  state.open_failure_line.clear();
  if (!state.started) return kEngineNotStarted;
  if (index != 0) return kInvalidKeyMode;
  std::string path;
  EngineResult result = ExistingTablePath(name, &path);
  if (result != kSuccess) return result;
  std::unique_ptr<SqliteTable> opened;
  result = SqliteTable::Open(path, ViewName(name), !save_every_change, &opened);
  if (result != kSuccess) return result;
  *table = state.tables.Add(std::move(opened));
  // Add gives 0 when it has no handle left, and 0 is also what the caller finds after the earlier
  // failures.
  return *table != 0 ? kSuccess : kTooManyOpenTables;
}

std::string OpenFailureLine() { return State().open_failure_line; }

namespace {

// Closes the table, saving its changes or not, and drops its handles.
EngineResult CloseTableSaving(TableHandle table, bool save) {
  return WithTable(table, [table, save](SqliteTable& open) {
    // Whatever the result, the handles are dropped below, so a failed close cannot be tried again
    // with the same handle.
    const EngineResult result = save ? open.Close() : open.Abandon();
    EngineState& state = State();
    // The table's buffers point to its layout and must not outlast it.
    state.records.RemoveIf(
        [table](const RecordBuffer& buffer) { return buffer.table == table; });
    // Ends the table that open refers to, so open must not be used from here on; the result was
    // taken before.
    state.tables.Remove(table);
    return result;
  });
}

}  // namespace

EngineResult CloseTable(TableHandle table) {
  return CloseTableSaving(table, true);
}

EngineResult AbandonTable(TableHandle table) {
  return CloseTableSaving(table, false);
}

EngineResult SaveTable(TableHandle table) {
  return WithTable(table, [](SqliteTable& open) { return open.Save(); });
}

EngineResult SetImportToken(TableHandle table, int32_t token) {
  return WithTable(
      table, [token](SqliteTable& open) { return open.SetImportToken(token); });
}

// The token reads 0 when the table handle is bad, so the result must be tested before 0 is
// believed.
EngineResult ImportToken(TableHandle table, int32_t* token) {
  *token = 0;
  return WithTable(
      table, [token](SqliteTable& open) { return open.ImportToken(token); });
}

EngineResult OpenRecordBuffer(TableHandle table, RecordHandle* record) {
  *record = 0;
  return WithTable(table, [table, record](SqliteTable& open) {
    const TableLayout& layout = open.Layout();
    // The buffer keeps the table's handle and a pointer to its layout, not a copy. It is therefore
    // tied to this one table and is dropped when that table closes.
    auto buffer = std::make_unique<RecordBuffer>(RecordBuffer{
        table, &layout, std::vector<FieldValue>(layout.fields.size())});
    // Fresh values are not yet blank for their kinds, so they are set here as EmptyRecordBuffer
    // sets them later.
    MakeBlankRecord(buffer.get());
    *record = State().records.Add(std::move(buffer));
    return *record != 0 ? kSuccess : kTooManyRecordBuffers;
  });
}

EngineResult EmptyRecordBuffer(RecordHandle record) {
  return WithRecord(record, [](RecordBuffer& buffer) {
    MakeBlankRecord(&buffer);
    return kSuccess;
  });
}

// Changes the buffer only; the value reaches the table with AppendRecord or HoldRecord. WithValue
// finds the field's type and value from the two handles, and PutAlphaValue decides whether the
// text fits the type. PutLong and PutDouble work the same way.
EngineResult PutAlpha(RecordHandle record, FieldHandle field,
                      std::string_view text) {
  return WithValue(record, field,
                   [text](const FieldType& type, FieldValue& value) {
                     return PutAlphaValue(type, text, &value);
                   });
}

EngineResult PutLong(RecordHandle record, FieldHandle field, int32_t number) {
  return WithValue(record, field,
                   [number](const FieldType& type, FieldValue& value) {
                     return PutLongValue(type, number, &value);
                   });
}

EngineResult PutDouble(RecordHandle record, FieldHandle field, double number) {
  return WithValue(record, field,
                   [number](const FieldType& type, FieldValue& value) {
                     return PutDoubleValue(type, number, &value);
                   });
}

EngineResult AppendRecord(TableHandle table, RecordHandle record) {
  return WithTableRecord(table, record,
                         [](SqliteTable& open, RecordBuffer& buffer) {
                           return open.Append(buffer.values);
                         });
}

EngineResult HoldRecord(TableHandle table, RecordHandle record, int32_t number,
                        std::string_view note, const HeldRecordStored& stored) {
  SqliteTable* open = nullptr;
  RecordBuffer* buffer = nullptr;
  // Both pointers are used only after this succeeds; they stay null until then.
  const EngineResult result = FindTableRecord(table, record, &open, &buffer);
  if (result != kSuccess) return result;
  try {
    open->Hold(buffer->values, number, note, stored);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return kSuccess;
}

// The second half of HoldRecord: appends what was held for this table, with a callback of the same
// type.
EngineResult AppendHeldRecords(TableHandle table,
                               const HeldRecordStored& stored) {
  return WithTable(
      table, [&stored](SqliteTable& open) { return open.AppendHeld(stored); });
}

// Together with GotoNextRecord this moves the table's current record, which GetRecord then copies
// into a buffer.
EngineResult GotoFirstRecord(TableHandle table) {
  return WithTable(table, [](SqliteTable& open) { return open.GotoFirst(); });
}

EngineResult GotoNextRecord(TableHandle table) {
  return WithTable(table, [](SqliteTable& open) { return open.GotoNext(); });
}

EngineResult VisitRecords(TableHandle table, const RecordVisit& visit) {
  return WithTable(table,
                   [&visit](SqliteTable& open) { return open.Visit(visit); });
}

EngineResult VisitFoldedMatches(TableHandle table, FieldHandle field,
                                std::string_view folded, bool prefix,
                                const RecordVisit& visit) {
  return WithTable(table, [&](SqliteTable& open) {
    if (!ValidField(open.Layout(), field)) return kInvalidFieldHandle;
    // The handle is checked before this line indexes with it. Fields of other kinds are refused,
    // and folded is passed on as it came, with no folding here.
    if (open.Layout().fields[field - 1].type.kind != FieldKind::kAlpha) {
      return kTypeMismatch;
    }
    return open.VisitFoldedField(field - 1, folded, prefix, visit);
  });
}

// Takes no field handle, unlike VisitFoldedMatches. The table reports through indexed, which is
// already false if the handle is bad.
EngineResult VisitFoldedKeyMatches(TableHandle table, std::string_view folded,
                                   bool prefix, const RecordVisit& visit,
                                   bool* indexed) {
  *indexed = false;
  return WithTable(table, [&](SqliteTable& open) {
    return open.VisitFolded(folded, prefix, visit, indexed);
  });
}

EngineResult GetRecord(TableHandle table, RecordHandle record) {
  return WithTableRecord(table, record,
                         [](SqliteTable& open, RecordBuffer& buffer) {
                           // With no current record the buffer keeps its old values.
                           if (!open.HasCurrent()) return kNoCurrentRecord;
                           // The buffer gets its own copy, so a later Put changes the buffer and
                           // not the table's current record.
                           buffer.values = open.Current();
                           return kSuccess;
                         });
}

EngineResult CountFields(TableHandle table, int16_t* count) {
  *count = 0;
  return WithTable(table, [count](SqliteTable& open) {
    *count = static_cast<int16_t>(open.Layout().fields.size());
    return kSuccess;
  });
}

EngineResult CountKeyFields(TableHandle table, int16_t* count) {
  *count = 0;
  return WithTable(table, [count](SqliteTable& open) {
    *count = static_cast<int16_t>(open.Layout().key_count);
    return kSuccess;
  });
}

// Gives the first field whose name SameFieldName accepts. Handles are the position plus 1, so the
// third field gets 3, and 0 is left to mean that none was found.
EngineResult FindFieldHandle(TableHandle table, std::string_view name,
                             FieldHandle* field) {
  *field = 0;
  return WithTable(table, [name, field](SqliteTable& open) {
    const std::vector<FieldDefinition>& fields = open.Layout().fields;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (SameFieldName(fields[i].name, name)) {
        *field = static_cast<FieldHandle>(i + 1);
        return kSuccess;
      }
    }
    return kNoSuchField;
  });
}

EngineResult GetFieldName(TableHandle table, FieldHandle field, int size,
                          std::string* name) {
  return GetFieldText(
      table, field, size, name,
      [](const FieldDefinition& f) -> const std::string& { return f.name; });
}

EngineResult GetFieldType(TableHandle table, FieldHandle field, int size,
                          std::string* type) {
  return GetFieldText(table, field, size, type, [](const FieldDefinition& f) {
    return TypeText(f.type);
  });
}

// A failure also leaves blank false, so the result must be tested first.
EngineResult IsFieldBlank(RecordHandle record, FieldHandle field, bool* blank) {
  *blank = false;
  return WithValue(record, field,
                   [blank](const FieldType& type, FieldValue& value) {
                     *blank = IsBlank(type.kind, value);
                     return kSuccess;
                   });
}

EngineResult GetAlpha(RecordHandle record, FieldHandle field, int size,
                      std::string* text) {
  text->clear();
  return WithValue(record, field,
                   [size, text](const FieldType& type, FieldValue& value) {
                     // A field of another kind is refused, not converted to text, and the caller's
                     // text stays empty.
                     if (type.kind != FieldKind::kAlpha) return kTypeMismatch;
                     AssignCut(value.text, size, text);
                     return kSuccess;
                   });
}

// Leaves both the check of the field's type and the conversion to GetLongValue.
EngineResult GetLong(RecordHandle record, FieldHandle field, int32_t* number) {
  *number = 0;
  return WithValue(record, field,
                   [number](const FieldType& type, FieldValue& value) {
                     return GetLongValue(type, value, number);
                   });
}

EngineResult GetDate(RecordHandle record, FieldHandle field, int32_t* date) {
  *date = 0;
  return WithValue(record, field,
                   [date](const FieldType& type, FieldValue& value) {
                     if (type.kind != FieldKind::kDate) return kTypeMismatch;
                     // A blank date succeeds and leaves the 0 set above.
                     if (!IsBlank(type.kind, value)) {
                       *date = static_cast<int32_t>(value.number);
                     }
                     return kSuccess;
                   });
}

EngineResult GetDouble(RecordHandle record, FieldHandle field, double* number) {
  *number = 0;
  return WithValue(record, field,
                   [number](const FieldType& type, FieldValue& value) {
                     if (type.kind != FieldKind::kNumber &&
                         type.kind != FieldKind::kCurrency) {
                       return kTypeMismatch;
                     }
                     // A blank field succeeds with 0, just as a stored 0 does; IsFieldBlank tells
                     // the two apart.
                     if (!IsBlank(type.kind, value)) *number = value.number;
                     return kSuccess;
                   });
}

// The term is the buffer's own value of the field, so it must be put there before the call. Handle
// and mode are checked before the table is searched.
EngineResult SearchField(TableHandle table, RecordHandle record,
                         FieldHandle field, int mode) {
  return WithTableRecord(
      table, record, [field, mode](SqliteTable& open, RecordBuffer& buffer) {
        if (!ValidField(open.Layout(), field)) return kInvalidFieldHandle;
        if (mode != kSearchFirst && mode != kSearchNext &&
            mode != kSearchClosest) {
          return kInvalidSearchMode;
        }
        // The same position picks the table's field and the buffer's value, which works because
        // the buffer was made from this layout.
        return open.Search(field - 1, buffer.values[field - 1], mode);
      });
}

}  // namespace gophertab
