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

// Prepares statement with the text make_sql gives, unless it is prepared.
template <typename MakeSql>
EngineResult PrepareOnce(sqlite3* db, Statement& statement, MakeSql make_sql) {
  return statement.IsPrepared() ? kSuccess : statement.Prepare(db, make_sql());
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
      fetched_{std::vector<FieldValue>(layout_.fields.size())} {}

EngineResult SqliteTable::Open(const std::string& path,
                               std::string_view view_name, bool gathering,
                               std::unique_ptr<SqliteTable>* table) {
  SqliteConnection db;
  EngineResult result = OpenConnection(path, gathering, &db);
  if (result == kSuccess && !gathering) result = ExecuteSql(db.get(), "BEGIN");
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
  if (gathering) result = opened->BeginGathering();
  if (result == kSuccess) result = opened->GotoFirst();
  // The catalogue is there, the records table is not as it says.
  if (result == kInternalError) return kNotATable;
  if (result != kSuccess && result != kTableEmpty) return result;
  *table = std::move(opened);
  return kSuccess;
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
    case kAtLeastInOrder:
      where = column + " >= ?1";
      break;
    case kWithinAfter:
      where = column + " >= ?1 AND " + column + " <= ?2 AND (" + order +
              ") > " + ParameterList(3, 3 + place_count);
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
  // Equality queries stay open on their rows for the searches that follow.
  const bool one_row =
      query == kAtLeast || query == kGreatest || (field < 0 && query == kEqual);
  return one_row ? sql + " LIMIT 1" : sql;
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

EngineResult SqliteTable::BeginReading() {
  if (gathering_ || !sqlite3_get_autocommit(db_.get())) return kSuccess;
  return ExecuteSql(db_.get(), "BEGIN");
}

void SqliteTable::StopScan() {
  if (run_ == Run::kStatement) sqlite3_reset(stepping_);
  run_ = Run::kNone;
  stepping_ = nullptr;
  kept_rows_.clear();
  next_kept_ = 0;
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
  // A connection that never wrote leaves the checkpoint to the writers,
  // which make one as they close.
  if (!gathering_ && !written_) {
    static_cast<void>(sqlite3_db_config(
        db_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr));
  }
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
  return BindPlaceOf(stmt, first_parameter, first_key_field, current_,
                     current_sequence_);
}

EngineResult SqliteTable::BindPlaceOf(sqlite3_stmt* stmt, int first_parameter,
                                      int first_key_field,
                                      const std::vector<FieldValue>& values,
                                      int64_t sequence) {
  if (layout_.key_count == 0) {
    return ResultFromSqlite(
        sqlite3_bind_int64(stmt, first_parameter, sequence));
  }
  for (int i = first_key_field; i < layout_.key_count; ++i) {
    EngineResult result = BindValue(stmt, first_parameter + i - first_key_field,
                                    i, values[i], true);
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

EngineResult SqliteTable::ReadField(sqlite3_stmt* stmt, int field,
                                    FieldValue* value) const {
  return ReadStoredValue(stmt, field, layout_.fields[field].type, value);
}

EngineResult SqliteTable::ReadRow(sqlite3_stmt* stmt, Row* row) const {
  const int field_count = static_cast<int>(layout_.fields.size());
  for (int i = 0; i < field_count; ++i) {
    EngineResult result =
        ReadStoredValue(stmt, i, layout_.fields[i].type, &row->values[i]);
    if (result != kSuccess) return result;
  }
  // The records table's rowid column holds integers only.
  if (layout_.key_count == 0) {
    row->sequence = sqlite3_column_int64(stmt, field_count);
  }
  return kSuccess;
}

bool SqliteTable::Follows(const std::vector<FieldValue>& values,
                          int64_t sequence,
                          const std::vector<FieldValue>& after_values,
                          int64_t after_sequence) const {
  if (layout_.key_count == 0) return sequence > after_sequence;
  // The key's columns compare as SQLite orders them: texts byte by byte,
  // numbers by value.
  for (int i = 0; i < layout_.key_count; ++i) {
    const int order =
        CompareValues(layout_.fields[i].type.kind, values[i], after_values[i]);
    if (order != 0) return order > 0;
  }
  return false;
}

void SqliteTable::MakeCurrent(Row* row) {
  // Swapped, the buffers of both kept for reuse.
  current_.swap(row->values);
  current_sequence_ = row->sequence;
  has_current_ = true;
}

EngineResult SqliteTable::FetchCurrent(sqlite3_stmt* stmt, Fetch fetch,
                                       bool* found) {
  const int code = sqlite3_step(stmt);
  *found = code == SQLITE_ROW;
  EngineResult result = ResultFromSqlite(code);
  if (*found) {
    result = ReadRow(stmt, &fetched_);
    if (result == kSuccess && fetch == Fetch::kStep &&
        !Follows(fetched_.values, fetched_.sequence, current_,
                 current_sequence_)) {
      result = kDiskError;
    }
    if (result == kSuccess) {
      MakeCurrent(&fetched_);
    } else {
      *found = false;
    }
  }
  if (!*found || fetch == Fetch::kOnce) sqlite3_reset(stmt);
  NoteRollback(result);
  return result;
}

EngineResult SqliteTable::BeginWriting() {
  StopScan();
  if (changes_lost_) return kChangesLost;
  written_ = true;
  EngineResult result = kSuccess;
  if (sqlite3_get_autocommit(db_.get())) {
    if (gathering_) result = BeginGathering();
  } else if (!gathering_) {
    result = ExecuteSql(db_.get(), "COMMIT");  // Ends the read snapshot.
  }
  return result;
}

// The token lives in the file header's user version, which the table
// check and the catalogue leave alone; a header field is written in the
// same transaction as the records.
EngineResult SqliteTable::SetImportToken(int32_t token) {
  EngineResult result = BeginWriting();
  if (result != kSuccess) return result;
  const std::string sql = "PRAGMA user_version=" + std::to_string(token);
  result = ExecuteSql(db_.get(), sql.c_str());
  NoteRollback(result);
  return result;
}

EngineResult SqliteTable::ImportToken(int32_t* token) {
  *token = 0;
  Statement statement;
  EngineResult result = statement.Prepare(db_.get(), "PRAGMA user_version");
  if (result != kSuccess) return result;
  const int code = sqlite3_step(statement.get());
  if (code != SQLITE_ROW) return ResultFromSqlite(code);
  *token = sqlite3_column_int(statement.get(), 0);
  return kSuccess;
}

EngineResult SqliteTable::Append(const std::vector<FieldValue>& values) {
  EngineResult result = BeginWriting();
  if (result == kSuccess) {
    result = PrepareOnce(db_.get(), insert_, [this] {
      const int field_count = static_cast<int>(layout_.fields.size());
      if (field_count == 0) return std::string("INSERT INTO records DEFAULT VALUES");
      return "INSERT INTO records(" + ColumnList(0, field_count) + ") VALUES" +
             ParameterList(1, field_count + 1);
    });
  }
  if (result != kSuccess) return result;
  sqlite3_stmt* stmt = insert_.get();
  for (size_t i = 0; i < values.size(); ++i) {
    result = BindValue(stmt, static_cast<int>(i) + 1, static_cast<int>(i),
                       values[i], false);
    if (result != kSuccess) return result;
  }
  int code = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  result = ResultFromSqlite(code);
  NoteRollback(result);
  return result;
}

EngineResult SqliteTable::GotoFirst() {
  StopScan();
  EngineResult result = BeginReading();
  if (result == kSuccess) {
    result = PrepareOnce(db_.get(), first_, [this] { return QuerySql(-1, kEqual); });
  }
  bool found = false;
  if (result == kSuccess) {
    result = FetchCurrent(first_.get(), Fetch::kOnce, &found);
  }
  if (result != kSuccess) return result;
  return found ? kSuccess : kTableEmpty;
}

EngineResult SqliteTable::GotoNext() {
  if (!has_current_) return GotoFirst();
  EngineResult result = BeginReading();
  // A seek from the current record starts the scan; while it stands on the
  // current record, the next one is its next row.
  if (run_ != Run::kStatement || stepping_ != next_.get()) {
    StopScan();
    if (result == kSuccess) {
      result = PrepareOnce(db_.get(), next_,
                           [this] { return QuerySql(-1, kEqualAfter); });
    }
    if (result == kSuccess) result = BindPlace(next_.get(), 1, 0);
  }
  if (result != kSuccess) return result;
  bool found = false;
  result = FetchCurrent(next_.get(), Fetch::kStep, &found);
  if (found) {
    run_ = Run::kStatement;
    stepping_ = next_.get();
    run_field_ = -1;
  } else {
    StopScan();
  }
  if (result != kSuccess) return result;
  return found ? kSuccess : kEndOfTable;
}

}  // namespace gophertab
