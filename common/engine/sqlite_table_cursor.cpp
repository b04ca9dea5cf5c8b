/*
 * Turns the rows of SQLite statements into typed records and steps the current record along a run.
 * The readers check each field through ReadStoredView, which refuses a value of the wrong storage
 * type or beyond the limits it tests. StatementCursor reads a row into a spare record and makes it
 * current only once Follows has confirmed the order. KeptRowsCursor hands out records already
 * read, so it touches no statement.
 */
#include "common/engine/sqlite_table_cursor.h"

#include <utility>

#include "common/engine/sqlite_connection.h"

namespace gophertab {

namespace {

// Reads a stored value as a view, checking it against the field's type.
// The column is read through its sqlite3_value, a call each rather than
// several per column; such a value is not for use from another thread,
// and the engine is single-threaded.
EngineResult ReadStoredView(sqlite3_stmt* stmt, int column,
                            const FieldType& type, FieldView* view) {
  sqlite3_value* stored = sqlite3_column_value(stmt, column);
  const int stored_type = sqlite3_value_type(stored);
  switch (StorageOf(type.kind)) {
    case StorageClass::kText: {
      if (stored_type != SQLITE_TEXT) return kNotATable;
      const unsigned char* text = sqlite3_value_text(stored);
      // The value is known to be text here, so a null pointer means SQLite ran out of memory, not
      // that the file is bad.
      if (text == nullptr) return kOutOfMemory;
      // Counted in bytes, as the width is compared; asked for after sqlite3_value_text, so it is
      // the length of that very text.
      const int length = sqlite3_value_bytes(stored);
      if (length > type.width) return kNotATable;
      view->text = std::string_view(reinterpret_cast<const char*>(text),
                                    static_cast<size_t>(length));
      view->blank = length == 0;
      return kSuccess;
    }
    case StorageClass::kReal:
      if (stored_type != SQLITE_FLOAT) return kNotATable;
      view->number = sqlite3_value_double(stored);
      view->blank = view->number == BlankNumber(type.kind);
      return kSuccess;
    case StorageClass::kInteger: {
      if (stored_type != SQLITE_INTEGER) return kNotATable;
      const int64_t number = sqlite3_value_int64(stored);
      // The blank number is also the lower limit: a blank passes the range check, and anything
      // below it is refused.
      const int64_t least = static_cast<int64_t>(BlankNumber(type.kind));
      const int64_t most =
          type.kind == FieldKind::kShort ? kMaxShortValue : kLastDayNumber;
      if (number < least || number > most) return kNotATable;
      view->number = static_cast<double>(number);
      view->blank = number == least;
      return kSuccess;
    }
  }
  return kInternalError;
}

// Copies a text out of the row, so the value outlives the next step. Only the member that kind
// uses is set; the other keeps what it held.
void AssignValue(FieldKind kind, const FieldView& view, FieldValue* value) {
  if (kind == FieldKind::kAlpha) {
    value->text.assign(view.text);
  } else {
    value->number = view.number;
  }
}

EngineResult ReadStoredValue(sqlite3_stmt* stmt, int column,
                             const FieldType& type, FieldValue* value) {
  FieldView view;
  EngineResult result = ReadStoredView(stmt, column, type, &view);
  if (result == kSuccess) AssignValue(type.kind, view, value);
  return result;
}

}  // namespace

// The first key field that differs decides: (2, 5) follows (2, 3), but (1, 9) does not. Equal
// places follow in neither direction.
bool Follows(const TableLayout& layout, const TableRecord& a,
             const TableRecord& b) {
  if (layout.key_count == 0) return a.sequence > b.sequence;
  // Texts byte by byte, numbers by value: as SQLite orders the columns.
  for (int i = 0; i < layout.key_count; ++i) {
    const int order =
        CompareValues(layout.fields[i].type.kind, a.values[i], b.values[i]);
    if (order != 0) return order > 0;
  }
  return false;
}

EngineResult ReadFieldValue(sqlite3_stmt* stmt, const TableLayout& layout,
                            int field, FieldValue* value) {
  return ReadStoredValue(stmt, field, layout.fields[field].type, value);
}

EngineResult ReadRecord(sqlite3_stmt* stmt, const TableLayout& layout,
                        TableRecord* record) {
  const int field_count = static_cast<int>(layout.fields.size());
  record->values.resize(layout.fields.size());
  for (int i = 0; i < field_count; ++i) {
    EngineResult result =
        ReadStoredValue(stmt, i, layout.fields[i].type, &record->values[i]);
    // Fields before the bad one are already overwritten, so a caller that must keep its record on
    // failure reads into a spare one.
    if (result != kSuccess) return result;
  }
  // The records table's rowid column holds integers only.
  if (layout.key_count == 0) {
    // The sequence number comes right after the fields: with three fields, in columns 0 to 2, it
    // is column 3.
    record->sequence = sqlite3_column_int64(stmt, field_count);
  }
  return kSuccess;
}

EngineResult ReadRecordViews(sqlite3_stmt* stmt, const TableLayout& layout,
                             std::span<FieldView> views, TableRecord* place) {
  const int field_count = static_cast<int>(layout.fields.size());
  for (int i = 0; i < field_count; ++i) {
    const FieldType& type = layout.fields[i].type;
    EngineResult result = ReadStoredView(stmt, i, type, &views[i]);
    if (result != kSuccess) return result;
    // Key fields come first in the layout, so only these are copied; the others stay views.
    if (i < layout.key_count)
      AssignValue(type.kind, views[i], &place->values[i]);
  }
  if (layout.key_count == 0) {
    place->sequence = sqlite3_column_int64(stmt, field_count);
  }
  return kSuccess;
}

// Clearing the pointer makes a second Stop, such as the destructor's, harmless. The statement is
// reset, not finalized, so it can be run again.
void StatementCursor::Stop() {
  if (stmt_ != nullptr) sqlite3_reset(stmt_);
  stmt_ = nullptr;
}

EngineResult StatementCursor::Next(TableRecord* current) {
  const int code = sqlite3_step(stmt_);
  if (code != SQLITE_ROW) {
    // No row and no error means the statement has run out, which ends the run.
    const EngineResult result = ResultFromSqlite(code);
    return result == kSuccess ? kRecordNotFound : result;
  }
  EngineResult result = ReadRecord(stmt_, layout_, &fetched_);
  // A repeated place fails too: after key 7, another 7 is refused just as a 5 is.
  if (result == kSuccess && !Follows(layout_, fetched_, *current)) {
    result = kDiskError;
  }
  // Swapped, the buffers of both kept for reuse.
  if (result == kSuccess) std::swap(*current, fetched_);
  return result;
}

EngineResult KeptRowsCursor::Next(TableRecord* current) {
  // Row 0 was current from the start, so three kept rows give two successes, and the third call
  // reports the end.
  if (next_ == rows_.size()) return whole_ ? kRecordNotFound : kEndOfTable;
  // The outgoing record lands in a slot already passed, which is not read again because next_ only
  // grows.
  std::swap(*current, rows_[next_++]);
  return kSuccess;
}

}  // namespace gophertab
