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
#include <span>
#include <utility>
#include <vector>

#include "common/engine/engine.h"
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
// The same as views into the row (valid until stmt steps or resets), with
// the checks of ReadRecord, and the record's place in table order: its key
// fields' values (the others are left as they are) or its sequence number.
// REQUIRES: views and place->values hold one entry per field.
EngineResult ReadRecordViews(sqlite3_stmt* stmt, const TableLayout& layout,
                             std::span<FieldView> views, TableRecord* place);

// The field of a run of every record in table order, as GotoNext steps it.
inline constexpr int kTableOrderRun = -1;

// A run of records in table order that the current record stands in, as a
// search or a move leaves it behind: its next record is the answer to the
// next kSearchNext for Value() in Field(), or (Field() kTableOrderRun) to
// the next GotoNext. A table keeps one cursor of each kind and begins its
// runs in them, so that a search costs no allocation.
class RecordCursor {
 public:
  RecordCursor() = default;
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
  // REQUIRES: the run is begun, and not stopped since; the last call, if
  // any, returned kSuccess.
  virtual EngineResult Next(TableRecord* current) = 0;
  // Ends the run, leaving no statement open.
  virtual void Stop() = 0;

 protected:
  void SetRun(int field, const FieldValue& value) {
    field_ = field;
    value_ = value;
  }

 private:
  int field_ = kTableOrderRun;
  FieldValue value_;
};

// The rows of an open statement.
class StatementCursor final : public RecordCursor {
 public:
  explicit StatementCursor(const TableLayout& layout) : layout_(layout) {}
  ~StatementCursor() override { Stop(); }

  // Begins the run of field and value over stmt. REQUIRES: stmt stays
  // prepared until Stop; it is bound, and any row it gave is the current
  // record.
  void Begin(sqlite3_stmt* stmt, int field, const FieldValue& value) {
    stmt_ = stmt;
    SetRun(field, value);
  }
  EngineResult Next(TableRecord* current) override;
  // Resets the statement.
  void Stop() override;

 private:
  const TableLayout& layout_;
  sqlite3_stmt* stmt_ = nullptr;
  TableRecord fetched_;  // A row read, before it is current.
};

// Records that a scan kept, in table order.
class KeptRowsCursor final : public RecordCursor {
 public:
  // Begins the run of field and value over rows, the run's first records,
  // the first of them current (its values may have been swapped out);
  // whole says whether they are all of it.
  void Begin(std::vector<TableRecord> rows, bool whole, int field,
             const FieldValue& value) {
    rows_ = std::move(rows);
    next_ = 1;
    whole_ = whole;
    SetRun(field, value);
  }
  EngineResult Next(TableRecord* current) override;
  // Lets the rows go.
  void Stop() override { rows_.clear(); }

 private:
  std::vector<TableRecord> rows_;
  size_t next_ = 1;
  bool whole_ = true;
};

}  // namespace gophertab

#endif  // COMMON_ENGINE_SQLITE_TABLE_CURSOR_H_
