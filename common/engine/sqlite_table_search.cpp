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
                                    Query query) {
  StopScan();
  sqlite3_stmt* stmt = nullptr;
  EngineResult result = SearchStatement(field, query, &stmt);
  // A copy: the query outlives the caller's value.
  if (result == kSuccess) result = BindValue(stmt, 1, field, value, true);
  if (result == kSuccess && query == kEqualAfter) result = BindPlace(stmt, 2, 0);
  if (result == kSuccess && query == kEqualInGroup) {
    result = BindPlace(stmt, 2, 1);
  }
  if (result != kSuccess) return result;
  bool found = false;
  result = FetchCurrent(stmt, Fetch::kKeepOpen, &found);
  if (result != kSuccess) return result;
  if (!found) return kRecordNotFound;
  run_ = Run::kStatement;
  stepping_ = stmt;
  run_field_ = field;
  run_value_ = value;
  return kSuccess;
}

EngineResult SqliteTable::FindClosest(int field, const FieldValue& value) {
  StopScan();
  sqlite3_stmt* stmt = nullptr;
  EngineResult result = SearchStatement(field, kAtLeast, &stmt);
  if (result == kSuccess) result = BindValue(stmt, 1, field, value, false);
  bool found = false;
  if (result == kSuccess) result = FetchCurrent(stmt, Fetch::kOnce, &found);
  if (result != kSuccess) return result;
  if (!found) return GotoGreatest(field);
  const FieldKind kind = layout_.fields[field].type.kind;
  return CompareValues(kind, current_[field], value) == 0 ? kSuccess
                                                          : kRecordNotFound;
}

EngineResult SqliteTable::ScanClosest(int field, const FieldValue& value) {
  StopScan();
  sqlite3_stmt* stmt = nullptr;
  EngineResult result = SearchStatement(field, kAtLeastInOrder, &stmt);
  if (result == kSuccess) result = BindValue(stmt, 1, field, value, false);
  if (result != kSuccess) return result;
  // The run of the least value at or above so far, in table order. Each
  // time the least value falls, the scan goes on from that record with
  // only the values at or below it, so that SQLite passes over the rest;
  // a few times, so that falling values cost no more than seeks.
  const FieldKind kind = layout_.fields[field].type.kind;
  std::vector<Row> run;
  FieldValue least, seen;
  size_t bytes = 0;
  bool whole = true;
  int narrowings = 0;
  int code = SQLITE_OK;
  while (result == kSuccess && (code = sqlite3_step(stmt)) == SQLITE_ROW) {
    result = ReadField(stmt, field, &seen);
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
    Row& row = run.emplace_back();
    row.values.resize(layout_.fields.size());
    result = ReadRow(stmt, &row);
    // The kept records are listed in turn: each must follow the last, or
    // the table file is damaged (see Fetch::kStep).
    if (result == kSuccess && run.size() > 1) {
      const Row& last = run[run.size() - 2];
      if (!Follows(row.values, row.sequence, last.values, last.sequence)) {
        result = kDiskError;
      }
    }
    bytes += RowBytes(row.values);
    if (result == kSuccess && order < 0 && narrowings < kNarrowings) {
      ++narrowings;
      sqlite3_reset(stmt);
      result = SearchStatement(field, kWithinAfter, &stmt);
      if (result == kSuccess) result = BindValue(stmt, 1, field, value, false);
      if (result == kSuccess) result = BindValue(stmt, 2, field, least, true);
      if (result == kSuccess) {
        result = BindPlaceOf(stmt, 3, 0, row.values, row.sequence);
      }
    }
  }
  if (result == kSuccess) result = ResultFromSqlite(code);
  sqlite3_reset(stmt);
  if (result != kSuccess) return result;
  if (run.empty()) return GotoGreatest(field);
  MakeCurrent(&run[0]);
  run_ = Run::kKeptRows;
  run_field_ = field;
  run_value_ = least;
  kept_rows_ = std::move(run);
  next_kept_ = 1;
  kept_all_ = whole;
  return CompareValues(kind, least, value) == 0 ? kSuccess : kRecordNotFound;
}

EngineResult SqliteTable::GotoGreatest(int field) {
  sqlite3_stmt* stmt = nullptr;
  EngineResult result = SearchStatement(field, kGreatest, &stmt);
  bool found = false;
  if (result == kSuccess) result = FetchCurrent(stmt, Fetch::kOnce, &found);
  return result == kSuccess ? kRecordNotFound : result;
}

bool SqliteTable::Continues(int field, const FieldValue& value) const {
  return run_ != Run::kNone && run_field_ == field &&
         CompareValues(layout_.fields[field].type.kind, value, run_value_) ==
             0;
}

EngineResult SqliteTable::StepOn() {
  if (run_ == Run::kKeptRows) {
    if (next_kept_ < kept_rows_.size()) {
      MakeCurrent(&kept_rows_[next_kept_++]);
      return kSuccess;
    }
    const bool whole = kept_all_;
    StopScan();
    return whole ? kRecordNotFound : kEndOfTable;
  }
  bool found = false;
  EngineResult result = FetchCurrent(stepping_, Fetch::kStep, &found);
  if (!found) StopScan();
  if (result != kSuccess) return result;
  return found ? kSuccess : kRecordNotFound;
}

EngineResult SqliteTable::Search(int field, const FieldValue& value, int mode) {
  EngineResult result = BeginReading();
  if (result != kSuccess) return result;
  if (mode == kSearchNext && Continues(field, value)) {
    result = StepOn();
    if (result != kEndOfTable) return result;
  }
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
  // The first key field is the table's order: its closest value is a seek.
  if (field == 0 && layout_.key_count > 0) return FindClosest(field, value);
  return ScanClosest(field, value);
}

}  // namespace gophertab
