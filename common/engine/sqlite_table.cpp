#include "common/engine/sqlite_table.h"

#include <utility>

#include "common/engine/engine.h"
#include "common/engine/engine_view.h"

namespace gophertab {

namespace {

// "(?from, ..., ?to-1)".
std::string ParameterList(int from, int to) {
  std::string list = "(";
  for (int i = from; i < to; ++i) {
    if (i > from) list += ", ";
    list += '?';
    list += std::to_string(i);
  }
  return list + ")";
}

}  // namespace

SqliteTable::SqliteTable(std::string path, bool gathering, SqliteConnection db,
                         TableLayout layout)
    : path_(std::move(path)),
      gathering_(gathering),
      db_(std::move(db)),
      layout_(std::move(layout)),
      searches_(layout_.fields.size() * kQueryCount),
      current_(layout_.fields.size()),
      fetched_(layout_.fields.size()) {}

EngineResult SqliteTable::Open(const std::string& path,
                               std::string_view view_name, bool gathering,
                               std::unique_ptr<SqliteTable>* table) {
  SqliteConnection db;
  EngineResult result = OpenConnection(path, gathering, &db);
  TableLayout layout;
  if (result == kSuccess) result = ReadLayout(db.get(), &layout);
  // A table made before tables had views gets its view from its first
  // writer, and so does one renamed since.
  if (result == kSuccess && gathering) {
    result = ReplaceViews(db.get(), view_name, layout);
  }
  if (result != kSuccess) return result;
  std::unique_ptr<SqliteTable> opened(
      new SqliteTable(path, gathering, std::move(db), std::move(layout)));
  result = opened->PrepareStatements();
  // The catalogue is there, the records table is not as it says.
  if (result == kInternalError) return kNotATable;
  if (result == kSuccess && gathering) result = opened->BeginGathering();
  if (result == kSuccess) result = opened->GotoFirst();
  if (result != kSuccess && result != kTableEmpty) return result;
  *table = std::move(opened);
  return kSuccess;
}

EngineResult SqliteTable::PrepareStatements() {
  const int field_count = static_cast<int>(layout_.fields.size());
  std::string insert = "INSERT INTO records";
  if (field_count == 0) {
    insert += " DEFAULT VALUES";
  } else {
    insert += '(';
    insert += ColumnList(0, field_count);
    insert += ") VALUES";
    insert += ParameterList(1, field_count + 1);
  }
  EngineResult result = insert_.Prepare(db_.get(), insert);
  if (result == kSuccess) {
    result = first_.Prepare(db_.get(), QuerySql(-1, kEqual));
  }
  if (result == kSuccess) {
    result = next_.Prepare(db_.get(), QuerySql(-1, kEqualAfter));
  }
  return result;
}

// Field -1 asks for the query without a condition on a field: the first
// record (kEqual), or the records after the current one (kEqualAfter), a
// scan that GotoNext steps on while it stands on the current record.
std::string SqliteTable::QuerySql(int field, Query query) const {
  const int field_count = static_cast<int>(layout_.fields.size());
  const int key_count = layout_.key_count;
  const std::string order =
      key_count > 0 ? ColumnList(0, key_count) : kSequenceColumn;
  const int place_count = key_count > 0 ? key_count : 1;
  std::string select = ColumnList(0, field_count);
  if (key_count == 0) {
    if (field_count > 0) select += ", ";
    select += kSequenceColumn;
  }

  const std::string column = field >= 0 ? ColumnName(field) : "";
  const int first_place_parameter = field >= 0 ? 2 : 1;
  std::string where;
  std::string order_by = order;
  switch (query) {
    case kEqual:
      if (field >= 0) where = column + " = ?1";
      break;
    case kEqualAfter:
      if (field >= 0) where = column + " = ?1 AND ";
      where += "(" + order + ") > " +
               ParameterList(first_place_parameter,
                             first_place_parameter + place_count);
      break;
    case kEqualInGroup:
      where = column + " = ?1 AND (" + ColumnList(1, key_count) + ") > " +
              ParameterList(2, key_count + 1);
      break;
    case kAtLeast:
      where = column + " >= ?1";
      // Ordered by the value, then in table order; the key's own first
      // field is not repeated, so that the key's order serves.
      order_by = column;
      for (int i = 0; i < key_count; ++i) {
        if (i == field) continue;
        order_by += ", ";
        order_by += ColumnName(i);
      }
      if (key_count == 0) order_by += std::string(", ") + kSequenceColumn;
      break;
    case kGreatest:
      where = column + " = (SELECT max(" + column + ") FROM records)";
      break;
    case kQueryCount:
      break;
  }
  std::string sql = "SELECT " + select + " FROM records";
  if (!where.empty()) sql += " WHERE " + where;
  sql += " ORDER BY " + order_by;
  if (field < 0 && query == kEqualAfter) return sql;
  return sql + " LIMIT 1";
}

EngineResult SqliteTable::SearchStatement(int field, Query query,
                                          sqlite3_stmt** stmt) {
  Statement& statement = searches_[field * kQueryCount + query];
  if (!statement.IsPrepared()) {
    EngineResult result = statement.Prepare(db_.get(), QuerySql(field, query));
    if (result != kSuccess) return result;
  }
  *stmt = statement.get();
  return kSuccess;
}

EngineResult SqliteTable::BeginGathering() {
  return ExecuteSql(db_.get(), "BEGIN IMMEDIATE");
}

void SqliteTable::StopScan() {
  if (scanning_) sqlite3_reset(next_.get());
  scanning_ = false;
}

void SqliteTable::NoteRollback(EngineResult result) {
  if (result != kSuccess && gathering_ && sqlite3_get_autocommit(db_.get())) {
    changes_lost_ = true;
  }
}

EngineResult SqliteTable::CloseFile() {
  StopScan();
  insert_ = Statement();
  first_ = Statement();
  next_ = Statement();
  searches_.clear();
  // With every statement finalized this closes the file at once, rolling
  // back a transaction still open.
  return ResultFromSqlite(sqlite3_close_v2(db_.release()));
}

EngineResult SqliteTable::Close() {
  StopScan();
  EngineResult result = changes_lost_ ? kChangesLost : kSuccess;
  if (result == kSuccess && gathering_ &&
      !sqlite3_get_autocommit(db_.get())) {
    result = ExecuteSql(db_.get(), "COMMIT");
  }
  EngineResult closed = CloseFile();
  return result != kSuccess ? result : closed;
}

EngineResult SqliteTable::Abandon() { return CloseFile(); }

EngineResult SqliteTable::Save() {
  StopScan();
  if (!gathering_) return kSuccess;
  if (changes_lost_) return kChangesLost;
  EngineResult result = kSuccess;
  if (!sqlite3_get_autocommit(db_.get())) {
    result = ExecuteSql(db_.get(), "COMMIT");
    NoteRollback(result);
  }
  // One still open after a failed commit keeps the changes; after a
  // commit a new one begins (or the next Append begins it).
  if (result == kSuccess) static_cast<void>(BeginGathering());
  return result;
}

EngineResult SqliteTable::BindValue(sqlite3_stmt* stmt, int parameter,
                                    int field, const FieldValue& value,
                                    bool copy) {
  int code = SQLITE_OK;
  switch (StorageOf(layout_.fields[field].type.kind)) {
    case StorageClass::kText:
      code = sqlite3_bind_text(stmt, parameter, value.text.data(),
                               static_cast<int>(value.text.size()),
                               copy ? SQLITE_TRANSIENT : SQLITE_STATIC);
      break;
    case StorageClass::kReal:
      code = sqlite3_bind_double(stmt, parameter, value.number);
      break;
    case StorageClass::kInteger:
      code = sqlite3_bind_int64(stmt, parameter,
                                static_cast<int64_t>(value.number));
      break;
  }
  return ResultFromSqlite(code);
}

EngineResult SqliteTable::BindPlace(sqlite3_stmt* stmt, int first_parameter,
                                    int first_key_field) {
  if (layout_.key_count == 0) {
    return ResultFromSqlite(
        sqlite3_bind_int64(stmt, first_parameter, current_sequence_));
  }
  for (int i = first_key_field; i < layout_.key_count; ++i) {
    EngineResult result = BindValue(stmt, first_parameter + i - first_key_field,
                                    i, current_[i], true);
    if (result != kSuccess) return result;
  }
  return kSuccess;
}

namespace {

// Reads a stored value into *value, checking it against the field's type:
// a table file altered by hand may hold any value in any column, and a
// value the puts could never store (a BLOB key, a text longer than its
// field) would be listed wrong or make a search go round. kNotATable then.
EngineResult ReadStoredValue(sqlite3_stmt* stmt, int column,
                             const FieldType& type, FieldValue* value) {
  const int stored = sqlite3_column_type(stmt, column);
  switch (StorageOf(type.kind)) {
    case StorageClass::kText: {
      if (stored != SQLITE_TEXT) return kNotATable;
      const unsigned char* text = sqlite3_column_text(stmt, column);
      if (text == nullptr) return kOutOfMemory;
      const int length = sqlite3_column_bytes(stmt, column);
      if (length > type.width) return kNotATable;
      value->text.assign(reinterpret_cast<const char*>(text),
                         static_cast<size_t>(length));
      return kSuccess;
    }
    case StorageClass::kReal:
      if (stored != SQLITE_FLOAT) return kNotATable;
      value->number = sqlite3_column_double(stmt, column);
      return kSuccess;
    case StorageClass::kInteger: {
      if (stored != SQLITE_INTEGER) return kNotATable;
      const int64_t number = sqlite3_column_int64(stmt, column);
      const int64_t least = static_cast<int64_t>(BlankNumber(type.kind));
      const int64_t most =
          type.kind == FieldKind::kShort ? kMaxShortValue : kLastDayNumber;
      if (number < least || number > most) return kNotATable;
      value->number = static_cast<double>(number);
      return kSuccess;
    }
  }
  return kInternalError;
}

}  // namespace

EngineResult SqliteTable::FetchCurrent(sqlite3_stmt* stmt, bool keep_open,
                                       bool* found) {
  const int code = sqlite3_step(stmt);
  *found = code == SQLITE_ROW;
  EngineResult result = ResultFromSqlite(code);
  if (*found) {
    const int field_count = static_cast<int>(layout_.fields.size());
    // Read aside and swapped in, the buffers of both kept for reuse.
    std::vector<FieldValue>& read = fetched_;
    for (int i = 0; result == kSuccess && i < field_count; ++i) {
      result = ReadStoredValue(stmt, i, layout_.fields[i].type, &read[i]);
    }
    if (result == kSuccess) {
      // The records table's rowid column holds integers only.
      if (layout_.key_count == 0) {
        current_sequence_ = sqlite3_column_int64(stmt, field_count);
      }
      current_.swap(read);
      has_current_ = true;
    } else {
      *found = false;
    }
  }
  if (!*found || !keep_open) sqlite3_reset(stmt);
  NoteRollback(result);
  return result;
}

EngineResult SqliteTable::Append(const std::vector<FieldValue>& values) {
  StopScan();
  if (changes_lost_) return kChangesLost;
  if (gathering_ && sqlite3_get_autocommit(db_.get())) {
    EngineResult result = BeginGathering();
    if (result != kSuccess) return result;
  }
  sqlite3_stmt* stmt = insert_.get();
  for (size_t i = 0; i < values.size(); ++i) {
    EngineResult result = BindValue(stmt, static_cast<int>(i) + 1,
                                    static_cast<int>(i), values[i], false);
    if (result != kSuccess) return result;
  }
  int code = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  EngineResult result = ResultFromSqlite(code);
  NoteRollback(result);
  return result;
}

EngineResult SqliteTable::GotoFirst() {
  StopScan();
  bool found = false;
  EngineResult result = FetchCurrent(first_.get(), false, &found);
  if (result != kSuccess) return result;
  return found ? kSuccess : kTableEmpty;
}

EngineResult SqliteTable::GotoNext() {
  if (!has_current_) return GotoFirst();
  // A seek from the current record starts the scan; while it stands on the
  // current record, the next one is its next row.
  EngineResult result = kSuccess;
  if (!scanning_) result = BindPlace(next_.get(), 1, 0);
  if (result != kSuccess) return result;
  bool found = false;
  result = FetchCurrent(next_.get(), true, &found);
  scanning_ = found;
  if (result != kSuccess) return result;
  return found ? kSuccess : kEndOfTable;
}

EngineResult SqliteTable::FindEqual(int field, const FieldValue& value,
                                    Query query) {
  StopScan();
  sqlite3_stmt* stmt = nullptr;
  EngineResult result = SearchStatement(field, query, &stmt);
  if (result != kSuccess) return result;
  result = BindValue(stmt, 1, field, value, false);
  if (result == kSuccess && query == kEqualAfter) result = BindPlace(stmt, 2, 0);
  if (result == kSuccess && query == kEqualInGroup) {
    result = BindPlace(stmt, 2, 1);
  }
  if (result != kSuccess) return result;
  bool found = false;
  result = FetchCurrent(stmt, false, &found);
  if (result != kSuccess) return result;
  return found ? kSuccess : kRecordNotFound;
}

EngineResult SqliteTable::Search(int field, const FieldValue& value, int mode) {
  if (mode == kSearchFirst || (mode == kSearchNext && !has_current_)) {
    return FindEqual(field, value, kEqual);
  }
  if (mode == kSearchNext) {
    if (field == 0 && layout_.key_count > 1) {
      // Records holding the value in the first key field stand together.
      int order =
          CompareValues(layout_.fields[0].type.kind, value, current_[0]);
      if (order < 0) return kRecordNotFound;
      return FindEqual(field, value, order > 0 ? kEqual : kEqualInGroup);
    }
    return FindEqual(field, value, kEqualAfter);
  }
  EngineResult result = FindEqual(field, value, kAtLeast);
  if (result == kSuccess) {
    const FieldKind kind = layout_.fields[field].type.kind;
    return CompareValues(kind, current_[field], value) == 0 ? kSuccess
                                                            : kRecordNotFound;
  }
  if (result != kRecordNotFound) return result;
  sqlite3_stmt* stmt = nullptr;
  result = SearchStatement(field, kGreatest, &stmt);
  bool found = false;
  if (result == kSuccess) result = FetchCurrent(stmt, false, &found);
  return result == kSuccess ? kRecordNotFound : result;
}

}  // namespace gophertab
