// Private to the table engine: a record with its place in table order, as
// SqliteTable reads it from the table file, and the cursors that give the
// records of a run one at a time: a statement that steps on, or the
// records a scan kept.

#ifndef COMMON_ENGINE_SQLITE_TABLE_CURSOR_H_
#define COMMON_ENGINE_SQLITE_TABLE_CURSOR_H_

#ifndef GOPHERTAB_ENGINE_PRIVATE
#error "private to the table engine; tools include common/engine/engine.h"
#endif

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/engine/engine_catalog.h"
#include "common/engine/engine_fields.h"
#include "common/engine/engine_result.h"

namespace gophertab {

// A record and its place in table order: its key fields' values or, for a
// table without key, its sequence number (the order it was added in).
struct TableRecord {
  std::vector<FieldValue> values;  // One per field of the layout.
  int64_t sequence = 0;
};

// Whether record a lies strictly after record b in the table order of
// layout: the key's fields compared as SQLite orders them.
bool Follows(const TableLayout& layout, const TableRecord& a,
             const TableRecord& b);

// Reads the row that stmt stands on, a row of one of the queries of
// sqlite_table_queries.h, into *record (values sized to the layout). A
// stored value that its field could not hold is kNotATable: a table file
// altered by hand may hold any value in any column, and a value the puts
// could never store would be listed wrong or make a search go round.
EngineResult ReadRecord(sqlite3_stmt* stmt, const TableLayout& layout,
                        TableRecord* record);
// The same for the value of field index field alone.
EngineResult ReadFieldValue(sqlite3_stmt* stmt, const TableLayout& layout,
                            int field, FieldValue* value);

// The field of a run of every record in table order, as GotoNext steps it.
inline constexpr int kTableOrderRun = -1;

// A run of records in table order that the current record stands in, as a
// search or a move leaves it behind: its next record is the answer to the
// next kSearchNext for Value() in Field(), or (Field() kTableOrderRun) to
// the next GotoNext.
class RecordCursor {
 public:
  RecordCursor(int field, FieldValue value)
      : field_(field), value_(std::move(value)) {}
  RecordCursor(const RecordCursor&) = delete;
  RecordCursor& operator=(const RecordCursor&) = delete;
  virtual ~RecordCursor() = default;

  int Field() const { return field_; }
  const FieldValue& Value() const { return value_; }

  // Makes *current, the run's last record, its next one. Returns kSuccess;
  // kRecordNotFound when the run has no more; kEndOfTable when it has no
  // more that it holds, but cannot tell whether the table has (it kept only
  // the first records of a long run); kDiskError when a row does not follow
  // *current in table order (a damaged table file: a page stored twice,
  // say), rather than a record listed twice or a scan that goes round; any
  // other failure of reading. *current is unchanged unless kSuccess.
  // REQUIRES: the last call, if any, returned kSuccess.
  virtual EngineResult Next(TableRecord* current) = 0;

 private:
  const int field_;
  const FieldValue value_;
};

// The rows of an open statement, which is reset when the cursor goes.
class StatementCursor final : public RecordCursor {
 public:
  // REQUIRES: stmt stays prepared while the cursor lives; it is bound, and
  // any row it gave is the current record.
  StatementCursor(const TableLayout& layout, sqlite3_stmt* stmt, int field,
                  FieldValue value);
  ~StatementCursor() override { sqlite3_reset(stmt_); }

  EngineResult Next(TableRecord* current) override;

 private:
  const TableLayout& layout_;
  sqlite3_stmt* const stmt_;
  TableRecord fetched_;  // A row read, before it is current.
};

// Records that a scan kept, in table order.
class KeptRowsCursor final : public RecordCursor {
 public:
  // rows are the run's first records, the first of them current (its
  // values may have been swapped out); whole says whether they are all.
  KeptRowsCursor(std::vector<TableRecord> rows, bool whole, int field,
                 FieldValue value)
      : RecordCursor(field, std::move(value)),
        rows_(std::move(rows)),
        whole_(whole) {}

  EngineResult Next(TableRecord* current) override;

 private:
  std::vector<TableRecord> rows_;
  size_t next_ = 1;
  const bool whole_;
};

}  // namespace gophertab

#endif  // COMMON_ENGINE_SQLITE_TABLE_CURSOR_H_
