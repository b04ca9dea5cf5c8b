// SqliteTable's searches. A search that finds a record leaves a run behind
// it, so that the kSearchNext searches that follow, for the same value in
// the same field, cost one step each: an equality query stays open on the
// record found, and a closest search on a field that is not the table's
// order keeps, from its one scan, the records that follow with its value.

#include "common/engine/engine.h"
#include "common/engine/sqlite_table.h"

namespace gophertab {

namespace {

// The kept records of a run stop growing here; the rest of a longer run
// is found by queries, from the last kept record on.
constexpr size_t kKeptRunBytes = 16 << 20;
// How often a closest scan narrows to the values at or below its least.
constexpr int kNarrowings = 16;

size_t RowBytes(const std::vector<FieldValue>& values) {
  size_t bytes = sizeof(FieldValue) * values.size();
  for (const FieldValue& value : values) bytes += value.text.size();
  return bytes;
}

}  // namespace

EngineResult SqliteTable::FindEqual(int field, const FieldValue& value,
                                    TableQuery query) {
  StopRun();
  PreparedQuery* prepared = nullptr;
  EngineResult result = PreparedFor(query, field, &prepared);
  sqlite3_stmt* stmt = prepared->get();
  // A copy: the query outlives the caller's value.
  if (result == kSuccess) {
    result = BindValue(stmt, prepared->ValueParameter(), field, value, true);
  }
  if (result == kSuccess && query == TableQuery::kEqualAfter) {
    result = BindPlace(stmt, prepared->AfterParameter(), 0, current_);
  }
  if (result == kSuccess && query == TableQuery::kEqualInGroup) {
    result = BindPlace(stmt, prepared->AfterParameter(), 1, current_);
  }
  if (result != kSuccess) return result;
  bool found = false;
  result = FetchCurrent(stmt, true, &found);
  if (result != kSuccess) return result;
  if (!found) return kRecordNotFound;
  statement_run_.Begin(stmt, field, value);
  run_ = &statement_run_;
  return kSuccess;
}

EngineResult SqliteTable::FindClosest(int field, const FieldValue& value) {
  StopRun();
  PreparedQuery* at_least = nullptr;
  EngineResult result = PreparedFor(TableQuery::kAtLeast, field, &at_least);
  if (result == kSuccess) {
    result = BindValue(at_least->get(), at_least->ValueParameter(), field,
                       value, false);
  }
  bool found = false;
  if (result == kSuccess) result = FetchCurrent(at_least->get(), false, &found);
  if (result != kSuccess) return result;
  if (!found) return GotoGreatest(field);
  const FieldKind kind = layout_.fields[field].type.kind;
  return CompareValues(kind, current_.values[field], value) == 0
             ? kSuccess
             : kRecordNotFound;
}

EngineResult SqliteTable::ScanClosest(int field, const FieldValue& value) {
  StopRun();
  PreparedQuery* query = nullptr;
  EngineResult result = PreparedFor(TableQuery::kAtLeastInOrder, field, &query);
  if (result == kSuccess) {
    result =
        BindValue(query->get(), query->ValueParameter(), field, value, false);
  }
  if (result != kSuccess) return result;
  // The run of the least value at or above so far, in table order. Each
  // time the least value falls, the scan goes on from that record with
  // only the values at or below it, so that SQLite passes over the rest;
  // a few times, so that falling values cost no more than seeks.
  const FieldKind kind = layout_.fields[field].type.kind;
  std::vector<TableRecord> run;
  FieldValue least, seen;
  size_t bytes = 0;
  bool whole = true;
  int narrowings = 0;
  int code = SQLITE_OK;
  while (result == kSuccess &&
         (code = sqlite3_step(query->get())) == SQLITE_ROW) {
    sqlite3_stmt* stmt = query->get();
    result = ReadFieldValue(stmt, layout_, field, &seen);
    if (result != kSuccess) break;
    const int order = run.empty() ? -1 : CompareValues(kind, seen, least);
    if (order > 0 || (order == 0 && !whole)) continue;
    if (order == 0 && bytes >= kKeptRunBytes) {
      whole = false;
      continue;
    }
    if (order < 0) {
      std::swap(least, seen);
      run.clear();
      bytes = 0;
      whole = true;
    }
    TableRecord& row = run.emplace_back();
    result = ReadRecord(stmt, layout_, &row);
    // The kept records are listed in turn: each must follow the last, or
    // the table file is damaged (see RecordCursor::Next).
    if (result == kSuccess && run.size() > 1 &&
        !Follows(layout_, row, run[run.size() - 2])) {
      result = kDiskError;
    }
    bytes += RowBytes(row.values);
    if (result == kSuccess && order < 0 && narrowings < kNarrowings) {
      ++narrowings;
      sqlite3_reset(stmt);
      result = PreparedFor(TableQuery::kWithinAfter, field, &query);
      stmt = query->get();
      if (result == kSuccess) {
        result = BindValue(stmt, query->ValueParameter(), field, value, false);
      }
      if (result == kSuccess) {
        result = BindValue(stmt, query->UpperParameter(), field, least, true);
      }
      if (result == kSuccess) {
        result = BindPlace(stmt, query->AfterParameter(), 0, row);
      }
    }
  }
  if (result == kSuccess) result = ResultFromSqlite(code);
  sqlite3_reset(query->get());
  if (result != kSuccess) return result;
  if (run.empty()) return GotoGreatest(field);
  std::swap(current_, run[0]);
  has_current_ = true;
  const bool found = CompareValues(kind, least, value) == 0;
  kept_run_.Begin(std::move(run), whole, field, least);
  run_ = &kept_run_;
  return found ? kSuccess : kRecordNotFound;
}

EngineResult SqliteTable::GotoGreatest(int field) {
  PreparedQuery* greatest = nullptr;
  EngineResult result = PreparedFor(TableQuery::kGreatest, field, &greatest);
  bool found = false;
  if (result == kSuccess) result = FetchCurrent(greatest->get(), false, &found);
  return result == kSuccess ? kRecordNotFound : result;
}

bool SqliteTable::Continues(int field, const FieldValue& value) const {
  return run_ && run_->Field() == field &&
         CompareValues(layout_.fields[field].type.kind, value, run_->Value()) ==
             0;
}

EngineResult SqliteTable::Search(int field, const FieldValue& value, int mode) {
  EngineResult result = BeginReading();
  if (result != kSuccess) return result;
  if (mode == kSearchNext && Continues(field, value)) {
    result = StepRun();
    if (result != kEndOfTable) return result;
  }
  if (mode == kSearchFirst || (mode == kSearchNext && !has_current_)) {
    return FindEqual(field, value, TableQuery::kEqual);
  }
  if (mode == kSearchNext) {
    if (field == 0 && layout_.key_count > 1) {
      // Records holding the value in the first key field stand together.
      int order =
          CompareValues(layout_.fields[0].type.kind, value, current_.values[0]);
      if (order < 0) return kRecordNotFound;
      return FindEqual(
          field, value,
          order > 0 ? TableQuery::kEqual : TableQuery::kEqualInGroup);
    }
    return FindEqual(field, value, TableQuery::kEqualAfter);
  }
  // The first key field is the table's order: its closest value is a seek.
  if (field == 0 && layout_.key_count > 0) return FindClosest(field, value);
  return ScanClosest(field, value);
}

}  // namespace gophertab
