#include "common/engine/sqlite_table.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "common/engine/engine.h"
#include "common/engine/engine_view.h"
#include "common/engine/folded_text.h"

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

// The most records one multi-row insert stores: enough that the statement's
// own cost is small beside its rows', few enough that its parameters stay
// within SQLite's limit for most field counts.
constexpr size_t kMostRowsPerInsert = 256;

// Three-way comparison of two records' keys in table order.
int CompareKeys(const TableLayout& layout, const std::vector<FieldValue>& a,
                const std::vector<FieldValue>& b) {
  for (int i = 0; i < layout.key_count; ++i) {
    const size_t at = static_cast<size_t>(i);
    const int order = CompareValues(layout.fields[at].type.kind, a[at], b[at]);
    if (order != 0) return order;
  }
  return 0;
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
      queries_((layout_.fields.size() + 1) * kTableQueryCount),
      current_{std::vector<FieldValue>(layout_.fields.size())},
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

EngineResult SqliteTable::PreparedFor(TableQuery query, int field,
                                      PreparedQuery** prepared) {
  const int slot = QueryHasField(query) ? field + 1 : 0;
  PreparedQuery& found =
      queries_[slot * kTableQueryCount + static_cast<int>(query)];
  EngineResult result = found.PrepareOnce(db_.get(), query, layout_, field);
  *prepared = &found;
  return result;
}

EngineResult SqliteTable::BeginGathering() {
  folded_deferral_ = FoldedDeferral::kUnknown;
  return ExecuteSql(db_.get(), "BEGIN IMMEDIATE");
}

bool SqliteTable::DefersFolded() {
  if (!gathering_ || !layout_.folded_index ||
      sqlite3_get_autocommit(db_.get())) {
    return false;
  }
  if (folded_deferral_ == FoldedDeferral::kUnknown) {
    Statement any;
    const bool empty =
        any.Prepare(db_.get(), "SELECT 1 FROM records LIMIT 1") == kSuccess &&
        sqlite3_step(any.get()) == SQLITE_DONE;
    folded_deferral_ = empty ? FoldedDeferral::kYes : FoldedDeferral::kNo;
  }
  return folded_deferral_ == FoldedDeferral::kYes;
}

EngineResult SqliteTable::CatchUpFolded() {
  if (folded_deferral_ != FoldedDeferral::kYes ||
      sqlite3_get_autocommit(db_.get())) {
    return kSuccess;
  }
  TableLayout indexed = layout_;
  const EngineResult result = WriteFoldedIndex(db_.get(), &indexed);
  NoteRollback(result);
  // The appends after it store their rows as they go.
  if (result == kSuccess) folded_deferral_ = FoldedDeferral::kNo;
  return result;
}

EngineResult SqliteTable::BeginReading() {
  if (gathering_ || !sqlite3_get_autocommit(db_.get())) return kSuccess;
  return ExecuteSql(db_.get(), "BEGIN");
}

void SqliteTable::NoteRollback(EngineResult result) {
  if (result != kSuccess && gathering_ && sqlite3_get_autocommit(db_.get())) {
    changes_lost_ = true;
  }
}

EngineResult SqliteTable::CloseFile() {
  StopRun();
  insert_ = Statement();
  folded_insert_ = Statement();
  plain_insert_ = BatchInsert();
  returning_insert_ = BatchInsert();
  greatest_key_ = Statement();
  queries_.clear();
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
  StopRun();
  EngineResult result = changes_lost_ ? kChangesLost : kSuccess;
  if (result == kSuccess && gathering_ && !sqlite3_get_autocommit(db_.get())) {
    result = CatchUpFolded();
    if (result == kSuccess) result = ExecuteSql(db_.get(), "COMMIT");
  }
  EngineResult closed = CloseFile();
  return result != kSuccess ? result : closed;
}

EngineResult SqliteTable::Abandon() { return CloseFile(); }

EngineResult SqliteTable::Save() {
  StopRun();
  if (!gathering_) return kSuccess;
  if (changes_lost_) return kChangesLost;
  EngineResult result = kSuccess;
  if (!sqlite3_get_autocommit(db_.get())) {
    result = CatchUpFolded();
    if (result == kSuccess) result = ExecuteSql(db_.get(), "COMMIT");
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
                                    int first_key_field,
                                    const TableRecord& record) {
  if (layout_.key_count == 0) {
    return ResultFromSqlite(
        sqlite3_bind_int64(stmt, first_parameter, record.sequence));
  }
  for (int i = first_key_field; i < layout_.key_count; ++i) {
    EngineResult result = BindValue(stmt, first_parameter + i - first_key_field,
                                    i, record.values[i], true);
    if (result != kSuccess) return result;
  }
  return kSuccess;
}

EngineResult SqliteTable::FetchCurrent(sqlite3_stmt* stmt, bool keep_open,
                                       bool* found) {
  const int code = sqlite3_step(stmt);
  *found = code == SQLITE_ROW;
  EngineResult result = ResultFromSqlite(code);
  if (*found) {
    result = ReadRecord(stmt, layout_, &fetched_);
    if (result == kSuccess) {
      // Swapped, the buffers of both kept for reuse.
      std::swap(current_, fetched_);
      has_current_ = true;
    } else {
      *found = false;
    }
  }
  if (!*found || !keep_open) sqlite3_reset(stmt);
  NoteRollback(result);
  return result;
}

EngineResult SqliteTable::StepRun() {
  EngineResult result = run_->Next(&current_);
  if (result != kSuccess) StopRun();
  NoteRollback(result == kRecordNotFound || result == kEndOfTable ? kSuccess
                                                                  : result);
  return result;
}

EngineResult SqliteTable::BeginWriting() {
  StopRun();
  if (changes_lost_) return kChangesLost;
  written_ = true;
  EngineResult result = kSuccess;
  if (sqlite3_get_autocommit(db_.get())) {
    if (gathering_) result = BeginGathering();
  } else if (!gathering_) {
    result = ExecuteSql(db_.get(), "COMMIT");  // Ends the read snapshot.
  }
  if (result == kSuccess) result = KeepFoldedIndex();
  return result;
}

EngineResult SqliteTable::StoreFolded(const std::vector<FieldValue>& values) {
  EngineResult result = PrepareOnce(
      db_.get(), folded_insert_, [this] { return FoldedInsertSql(layout_); });
  if (result != kSuccess) return result;
  sqlite3_stmt* stmt = folded_insert_.get();
  const std::string folded = FoldedText(values[0].text);
  result = ResultFromSqlite(sqlite3_bind_text(
      stmt, 1, folded.data(), static_cast<int>(folded.size()), SQLITE_STATIC));
  for (int i = 0; result == kSuccess && i < layout_.key_count; ++i) {
    result = BindValue(stmt, i + 2, i, values[static_cast<size_t>(i)], false);
  }
  if (result != kSuccess) return result;
  const int code = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  return ResultFromSqlite(code);
}

EngineResult SqliteTable::KeepFoldedIndex() {
  if (!KeepsFoldedIndex(layout_) || FoldedIndexCurrent(layout_)) {
    return kSuccess;
  }
  TableLayout indexed = layout_;
  const EngineResult result =
      sqlite3_get_autocommit(db_.get())
          ? InTransaction(db_.get(),
                          [&] { return WriteFoldedIndex(db_.get(), &indexed); })
          : WriteFoldedIndex(db_.get(), &indexed);
  NoteRollback(result);
  if (result == kSuccess) {
    layout_.folded_index = true;
    layout_.folding = indexed.folding;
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
      if (field_count == 0)
        return std::string("INSERT INTO records DEFAULT VALUES");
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
  // The record and its row of the folded index are stored together (or
  // the row at the commit, DefersFolded).
  const bool defer = DefersFolded();
  const auto store = [&] {
    const int code = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    const EngineResult stored = ResultFromSqlite(code);
    if (stored != kSuccess || !layout_.folded_index || defer) return stored;
    return StoreFolded(values);
  };
  result = layout_.folded_index && sqlite3_get_autocommit(db_.get())
               ? InTransaction(db_.get(), store)
               : store();
  NoteRollback(result);
  return result;
}

void SqliteTable::AppendBatch(
    std::span<const std::vector<FieldValue>* const> records,
    std::span<EngineResult> results) {
  const size_t count = records.size();
  const size_t field_count = layout_.fields.size();
  const size_t most_parameters = static_cast<size_t>(
      sqlite3_limit(db_.get(), SQLITE_LIMIT_VARIABLE_NUMBER, -1));
  const size_t rows_per_insert =
      field_count == 0
          ? 0
          : std::min(kMostRowsPerInsert, most_parameters / field_count);
  // Without gathering each record is saved on its own, as Append does it.
  if (!gathering_ || rows_per_insert < 2 || count < 2 ||
      BeginWriting() != kSuccess) {
    for (size_t i = 0; i < count; ++i) results[i] = Append(*records[i]);
    return;
  }
  // Key order keeps SQLite's cursor on the page the last record went to.
  // The sort is stable, so that of two records with one key the first
  // given is stored, as one at a time.
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  const auto before = [&](size_t a, size_t b) {
    return CompareKeys(layout_, *records[a], *records[b]) < 0;
  };
  if (layout_.key_count > 0 &&
      !std::is_sorted(order.begin(), order.end(), before)) {
    std::stable_sort(order.begin(), order.end(), before);
  }
  // Of records with one key, the first is stored; the others' key is
  // taken before their turn.
  std::vector<size_t> unique;
  unique.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (layout_.key_count > 0 && !unique.empty() &&
        CompareKeys(layout_, *records[order[i]], *records[unique.back()]) ==
            0) {
      results[order[i]] = kKeyExists;
    } else {
      unique.push_back(order[i]);
    }
  }
  const bool defer = DefersFolded();
  std::vector<const std::vector<FieldValue>*> rows;
  std::vector<bool> stored;
  for (size_t from = 0; from < unique.size(); from += rows_per_insert) {
    const size_t to = std::min(unique.size(), from + rows_per_insert);
    rows.clear();
    for (size_t i = from; i < to; ++i) rows.push_back(records[unique[i]]);
    const EngineResult inserted = InsertRows(rows, &stored);
    NoteRollback(inserted);
    if (inserted != kSuccess) {
      // The statement stored nothing. The records not yet stored go in one
      // at a time, in the order given, each with its own result; when the
      // failure took the gathered changes, the first of them shows it and
      // the rest are refused.
      std::vector<size_t> left(unique.begin() + static_cast<long>(from),
                               unique.end());
      std::sort(left.begin(), left.end());
      for (size_t i = 0; i < left.size(); ++i) {
        results[left[i]] =
            changes_lost_ && i == 0 ? inserted : Append(*records[left[i]]);
      }
      return;
    }
    for (size_t i = from; i < to; ++i) {
      EngineResult& result = results[unique[i]];
      result = stored[i - from] ? kSuccess : kKeyExists;
      // The record's row of the folded index, as Append stores it.
      if (result == kSuccess && layout_.folded_index && !defer) {
        result = StoreFolded(*records[unique[i]]);
        NoteRollback(result);
      }
    }
    if (changes_lost_) {
      // Refused from here on, as Append refuses them.
      for (size_t i = to; i < unique.size(); ++i) {
        results[unique[i]] = Append(*records[unique[i]]);
      }
      return;
    }
  }
}

void SqliteTable::Hold(const std::vector<FieldValue>& values, int32_t number,
                       std::string_view note, const HeldRecordStored& stored) {
  // Records that come in key order go in as they come, a statement's rows
  // at a time. From the first that does not, they wait to be sorted, with
  // those taken and not yet stored: so that records in no order all go in
  // in key order, each after the greatest stored.
  const std::vector<FieldValue>* last = pending_.Last();
  if (in_key_order_ && last != nullptr &&
      CompareKeys(layout_, values, *last) < 0) {
    in_key_order_ = false;
    if (held_ == nullptr) {
      held_ = std::make_unique<HeldRecords>(layout_, kHeldRecordsMemory);
    }
    for (size_t i = 0; i < pending_.count; ++i) {
      held_->Add(pending_.values[i], pending_.numbers[i], pending_.notes[i]);
    }
    pending_.count = 0;
  }
  if (in_key_order_) {
    pending_.Add(values, number, note);
    if (pending_.count == kMostRowsPerInsert) StorePending(stored);
    return;
  }
  held_->Add(values, number, note);
  // With no room for them in memory or in a file, the records held so far
  // go in now, in key order; those after them wait anew.
  if (held_->Full()) {
    const EngineResult stored_held = StoreHeld(stored);
    if (held_failure_ == kSuccess) held_failure_ = stored_held;
  }
}

const std::vector<FieldValue>* SqliteTable::PendingBatch::Last() const {
  if (count > 0) return &values[count - 1];
  return last_stored.empty() ? nullptr : &last_stored;
}

void SqliteTable::PendingBatch::Add(const std::vector<FieldValue>& record,
                                    int32_t number, std::string_view note) {
  if (values.size() == count) {
    values.resize(count + 1);
    numbers.resize(count + 1);
    notes.resize(count + 1);
  }
  values[count] = record;
  numbers[count] = number;
  notes[count].assign(note);
  ++count;
}

void SqliteTable::StorePending(const HeldRecordStored& stored) {
  const size_t count = pending_.count;
  if (count == 0) return;
  std::vector<const std::vector<FieldValue>*> rows;
  rows.reserve(count);
  for (size_t i = 0; i < count; ++i) rows.push_back(&pending_.values[i]);
  std::vector<EngineResult> results(count);
  AppendBatch(rows, results);
  pending_.count = 0;
  pending_.last_stored = pending_.values[count - 1];
  for (size_t i = 0; i < count; ++i) {
    stored(pending_.numbers[i], pending_.notes[i], results[i]);
  }
}

EngineResult SqliteTable::StoreHeld(const HeldRecordStored& stored) {
  StorePending(stored);
  if (held_ == nullptr || held_->Empty()) return kSuccess;
  EngineResult result = kSuccess;
  try {
    const bool whole = held_->ReadInOrder([&](const HeldRecord& record) {
      pending_.Add(record.values, record.number, record.note);
      if (pending_.count == kMostRowsPerInsert) StorePending(stored);
    });
    if (!whole) result = kDiskError;
  } catch (const std::bad_alloc&) {
    result = kOutOfMemory;
  }
  // Those read back before a failure are stored all the same.
  StorePending(stored);
  return result;
}

EngineResult SqliteTable::AppendHeld(const HeldRecordStored& stored) {
  EngineResult result = StoreHeld(stored);
  if (held_failure_ != kSuccess) result = held_failure_;
  held_failure_ = kSuccess;
  // The next records held begin anew, in key order or not.
  in_key_order_ = true;
  pending_.last_stored.clear();
  return result;
}

EngineResult SqliteTable::AllAfterGreatest(
    std::span<const std::vector<FieldValue>* const> rows, bool* after) {
  *after = false;
  EngineResult result = PrepareOnce(db_.get(), greatest_key_, [this] {
    std::string sql = "SELECT " + ColumnList(0, layout_.key_count) +
                      " FROM records ORDER BY ";
    for (int i = 0; i < layout_.key_count; ++i) {
      if (i > 0) sql += ", ";
      sql += ColumnName(i) + " DESC";
    }
    return sql + " LIMIT 1";
  });
  if (result != kSuccess) return result;
  sqlite3_stmt* stmt = greatest_key_.get();
  const int code = sqlite3_step(stmt);
  if (code == SQLITE_ROW) {
    std::vector<FieldValue> greatest(layout_.fields.size());
    ReadKeyColumns(stmt, &greatest);
    *after = CompareKeys(layout_, *rows.front(), greatest) > 0;
  } else if (code == SQLITE_DONE) {
    *after = true;
  } else {
    result = ResultFromSqlite(code);
  }
  sqlite3_reset(stmt);
  return result;
}

void SqliteTable::ReadKeyColumns(sqlite3_stmt* stmt,
                                 std::vector<FieldValue>* key) const {
  // As the row was bound: SQLite may hand back a whole REAL as an integer.
  for (int i = 0; i < layout_.key_count; ++i) {
    FieldValue& value = (*key)[static_cast<size_t>(i)];
    if (StorageOf(layout_.fields[static_cast<size_t>(i)].type.kind) ==
        StorageClass::kText) {
      const unsigned char* text = sqlite3_column_text(stmt, i);
      value.text.assign(
          text == nullptr ? "" : reinterpret_cast<const char*>(text),
          static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
    } else {
      value.number = sqlite3_column_double(stmt, i);
    }
  }
}

EngineResult SqliteTable::InsertRows(
    std::span<const std::vector<FieldValue>* const> rows,
    std::vector<bool>* stored) {
  const size_t count = rows.size();
  const size_t field_count = layout_.fields.size();
  stored->assign(count, false);
  // Rows whose keys all follow the greatest stored (a data file in key
  // order) are stored, every one; the others' stored keys come back.
  bool after = true;
  if (layout_.key_count > 0) {
    const EngineResult looked = AllAfterGreatest(rows, &after);
    if (looked != kSuccess) return looked;
  }
  BatchInsert& insert = after ? plain_insert_ : returning_insert_;
  if (!insert.statement.IsPrepared() || insert.rows != count) {
    // OR IGNORE, which no other constraint of the records table can meet
    // (values are never null, and of their columns' types), so that no
    // row can abort the statement and SQLite keeps no statement journal.
    std::string sql = "INSERT OR IGNORE INTO records(" +
                      ColumnList(0, static_cast<int>(field_count)) + ") VALUES";
    std::string row = "(";
    for (size_t i = 0; i < field_count; ++i) row += i == 0 ? "?" : ",?";
    row += ')';
    for (size_t r = 0; r < count; ++r) {
      if (r > 0) sql += ',';
      sql += row;
    }
    if (!after) sql += " RETURNING " + ColumnList(0, layout_.key_count);
    insert.statement = Statement();
    insert.rows = 0;
    const EngineResult prepared = insert.statement.Prepare(db_.get(), sql);
    if (prepared != kSuccess) return prepared;
    insert.rows = count;
  }
  sqlite3_stmt* stmt = insert.statement.get();
  for (size_t r = 0; r < count; ++r) {
    for (size_t i = 0; i < field_count; ++i) {
      const EngineResult bound =
          BindValue(stmt, static_cast<int>(r * field_count + i + 1),
                    static_cast<int>(i), (*rows[r])[i], false);
      if (bound != kSuccess) return bound;
    }
  }
  // Each key returned is that of one row (rows are in key order, their
  // keys unique), whatever order the keys come back in.
  EngineResult result = kSuccess;
  std::vector<FieldValue> key(field_count);
  int code = SQLITE_OK;
  while (result == kSuccess && (code = sqlite3_step(stmt)) == SQLITE_ROW) {
    ReadKeyColumns(stmt, &key);
    const auto first = std::partition_point(
        rows.begin(), rows.end(), [&](const std::vector<FieldValue>* row) {
          return CompareKeys(layout_, *row, key) < 0;
        });
    const size_t at = static_cast<size_t>(first - rows.begin());
    if (at == count || CompareKeys(layout_, **first, key) != 0 ||
        (*stored)[at]) {
      result = kInternalError;
    } else {
      (*stored)[at] = true;
    }
  }
  if (result == kSuccess && code != SQLITE_DONE)
    result = ResultFromSqlite(code);
  if (result == kSuccess && after &&
      sqlite3_changes(db_.get()) != static_cast<int>(count)) {
    result = kInternalError;
  }
  sqlite3_reset(stmt);
  if (result != kSuccess) {
    stored->assign(count, false);
    return result;
  }
  if (after) stored->assign(count, true);
  return kSuccess;
}

EngineResult SqliteTable::GotoFirst() {
  StopRun();
  EngineResult result = BeginReading();
  PreparedQuery* first = nullptr;
  if (result == kSuccess) {
    result = PreparedFor(TableQuery::kFirst, kTableOrderRun, &first);
  }
  bool found = false;
  if (result == kSuccess) result = FetchCurrent(first->get(), false, &found);
  if (result != kSuccess) return result;
  return found ? kSuccess : kTableEmpty;
}

EngineResult SqliteTable::GotoNext() {
  if (!has_current_) return GotoFirst();
  EngineResult result = BeginReading();
  if (result != kSuccess) return result;
  // A seek from the current record starts the scan; while it stands on the
  // current record, the next one is its next row.
  if (!run_ || run_->Field() != kTableOrderRun) {
    StopRun();
    PreparedQuery* after = nullptr;
    result = PreparedFor(TableQuery::kAfter, kTableOrderRun, &after);
    if (result == kSuccess) {
      result = BindPlace(after->get(), after->AfterParameter(), 0, current_);
    }
    if (result != kSuccess) return result;
    statement_run_.Begin(after->get(), kTableOrderRun, FieldValue());
    run_ = &statement_run_;
  }
  result = StepRun();
  return result == kRecordNotFound ? kEndOfTable : result;
}

EngineResult SqliteTable::Visit(const RecordVisit& visit) {
  EngineResult result = BeginReading();
  PreparedQuery* every = nullptr;
  if (result == kSuccess) {
    result = PreparedFor(TableQuery::kEvery, kTableOrderRun, &every);
  }
  if (result != kSuccess) return result;
  return VisitRows(every->get(), visit);
}

EngineResult SqliteTable::VisitFolded(std::string_view folded, bool prefix,
                                      const RecordVisit& visit, bool* indexed) {
  *indexed = FoldedIndexCurrent(layout_);
  if (!*indexed) return kSuccess;
  StopRun();
  EngineResult result = CatchUpFolded();
  if (result == kSuccess) result = BeginReading();
  PreparedQuery* query = nullptr;
  if (result == kSuccess) {
    result = PreparedFor(
        prefix ? TableQuery::kFoldedRange : TableQuery::kFoldedEqual,
        kTableOrderRun, &query);
  }
  if (result != kSuccess) return result;
  sqlite3_stmt* stmt = query->get();
  // Every text that begins with folded sorts below folded and 0xFF, a byte
  // that UTF-8 never holds, and no other text does.
  const std::string upper = std::string(folded) + '\xff';
  int code =
      sqlite3_bind_text(stmt, query->ValueParameter(), folded.data(),
                        static_cast<int>(folded.size()), SQLITE_TRANSIENT);
  if (code == SQLITE_OK && prefix) {
    code = sqlite3_bind_text(stmt, query->UpperParameter(), upper.data(),
                             static_cast<int>(upper.size()), SQLITE_TRANSIENT);
  }
  if (code != SQLITE_OK) return ResultFromSqlite(code);
  result = VisitRows(stmt, visit);
  return result == kTableEmpty ? kSuccess : result;
}

EngineResult SqliteTable::VisitFoldedField(int field, std::string_view folded,
                                           bool prefix,
                                           const RecordVisit& visit) {
  StopRun();
  EngineResult result = BeginReading();
  PreparedQuery* query = nullptr;
  if (result == kSuccess) {
    result = PreparedFor(
        prefix ? TableQuery::kFoldedFieldPrefix : TableQuery::kFoldedFieldEqual,
        field, &query);
  }
  if (result != kSuccess) return result;
  const int code =
      sqlite3_bind_text(query->get(), query->ValueParameter(), folded.data(),
                        static_cast<int>(folded.size()), SQLITE_TRANSIENT);
  if (code != SQLITE_OK) return ResultFromSqlite(code);
  return VisitRows(query->get(), visit);
}

EngineResult SqliteTable::VisitRows(sqlite3_stmt* stmt,
                                    const RecordVisit& visit) {
  EngineResult result = kSuccess;
  // Reset however the visiting ends, a visit's exception included.
  struct ResetOnExit {
    sqlite3_stmt* stmt;
    ~ResetOnExit() { sqlite3_reset(stmt); }
  } statement{stmt};
  const size_t field_count = layout_.fields.size();
  std::vector<FieldView> views(field_count);
  // The places of this row and the last: each row must follow the last,
  // as GotoNext checks it.
  TableRecord place{std::vector<FieldValue>(field_count)};
  TableRecord last{std::vector<FieldValue>(field_count)};
  bool any = false;
  int code = SQLITE_OK;
  while ((code = sqlite3_step(statement.stmt)) == SQLITE_ROW) {
    result = ReadRecordViews(statement.stmt, layout_, views, &place);
    if (result == kSuccess && any && !Follows(layout_, place, last)) {
      result = kDiskError;
    }
    if (result != kSuccess) {
      NoteRollback(result);
      return result;
    }
    any = true;
    std::swap(place, last);
    if (!visit(views)) return kSuccess;
  }
  result = ResultFromSqlite(code);
  NoteRollback(result);
  if (result != kSuccess) return result;
  return any ? kSuccess : kTableEmpty;
}

}  // namespace gophertab
