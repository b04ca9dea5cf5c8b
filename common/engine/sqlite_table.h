// Private to the table engine: one open table file, its prepared
// statements and its current record. The engine's handles and argument
// checks are engine.cpp's; this class assumes valid field indexes (counted
// from 0) and values that the puts have checked.

#ifndef COMMON_ENGINE_SQLITE_TABLE_H_
#define COMMON_ENGINE_SQLITE_TABLE_H_

#ifndef GOPHERTAB_ENGINE_PRIVATE
#error "private to the table engine; tools include common/engine/engine.h"
#endif

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/engine/engine_catalog.h"
#include "common/engine/engine_fields.h"
#include "common/engine/engine_result.h"
#include "common/engine/held_records.h"
#include "common/engine/sqlite_connection.h"
#include "common/engine/sqlite_table_cursor.h"
#include "common/engine/sqlite_table_queries.h"

namespace gophertab {

class SqliteTable {
 public:
  // Opens the table file at path. With gathering, the file's view is made
  // the one named view_name (ReplaceViews of engine_view.h), then all
  // changes go into one transaction, begun here, until Save or Close;
  // without, the reads begin here (BeginReading). The first record, if
  // any, is current. kNotATable when the file is no table of this engine.
  static EngineResult Open(const std::string& path, std::string_view view_name,
                           bool gathering, std::unique_ptr<SqliteTable>* table);

  SqliteTable(const SqliteTable&) = delete;
  SqliteTable& operator=(const SqliteTable&) = delete;
  // Closes the file; changes gathered since the last save are lost.
  ~SqliteTable() = default;

  const std::string& Path() const { return path_; }
  const TableLayout& Layout() const { return layout_; }

  // Saves gathered changes and closes the file, whatever the result; on
  // failure the gathered changes are lost.
  EngineResult Close();
  // Closes the file without saving: the changes gathered since the last
  // save are rolled back.
  EngineResult Abandon();
  // Commits gathered changes durably and begins a new transaction.
  EngineResult Save();

  // Stores a new record: kKeyExists when the key is taken. The current
  // record stays.
  EngineResult Append(const std::vector<FieldValue>& values);
  // Stores records through few multi-row statements in key order;
  // results[i] is what Append would give
  // records[i], called in turn. REQUIRES: the sizes match.
  void AppendBatch(std::span<const std::vector<FieldValue>* const> records,
                   std::span<EngineResult> results);

  // HoldRecord and AppendHeldRecords of engine.h.
  void Hold(const std::vector<FieldValue>& values, int32_t number,
            std::string_view note, const HeldRecordStored& stored);
  EngineResult AppendHeld(const HeldRecordStored& stored);
  // The table's import token (ImportToken and SetImportToken of engine.h),
  // a change like Append: gathered, or saved at once without gathering.
  EngineResult SetImportToken(int32_t token);
  EngineResult ImportToken(int32_t* token);

  // Once SQLite has rolled back the gathered transaction (after an I/O
  // error, a full disk, a failed commit), Append, Save and Close fail with
  // kChangesLost: a new transaction begun in its place would store the
  // records after the loss and not those before it, and a save would then
  // report them all as kept.

  // kTableEmpty, kEndOfTable or a failure leave the current record as it
  // was. With no current record, GotoNext goes to the first.
  EngineResult GotoFirst();
  EngineResult GotoNext();
  bool HasCurrent() const { return has_current_; }
  // REQUIRES: HasCurrent().
  const std::vector<FieldValue>& Current() const { return current_.values; }

  // VisitRecords of engine.h.
  EngineResult Visit(const RecordVisit& visit);
  // VisitFoldedMatches of engine.h on field index field (a text field).
  EngineResult VisitFoldedField(int field, std::string_view folded, bool prefix,
                                const RecordVisit& visit);
  // VisitFoldedKeyMatches of engine.h.
  EngineResult VisitFolded(std::string_view folded, bool prefix,
                           const RecordVisit& visit, bool* indexed);

  // SearchField of engine.h on field index field; mode is one of the three.
  EngineResult Search(int field, const FieldValue& value, int mode);

 private:
  SqliteTable(std::string path, bool gathering, SqliteConnection db,
              TableLayout layout);

  EngineResult BeginGathering();
  // After a failed SQLite call: notes whether it rolled back the gathered
  // transaction.
  void NoteRollback(EngineResult result);
  // Finalizes every statement and closes the file, rolling back an open
  // transaction.
  EngineResult CloseFile();
  // Without gathering, reads are answered from one read transaction (one
  // snapshot of the file), begun when the table opens and ended by a write
  // or the close; the first read after a write begins the next one.
  EngineResult BeginReading();
  // Before a write: ends any search run, refuses once changes were lost,
  // and puts the write into the gathered transaction (begun if need be) or,
  // without gathering, ends the read snapshot so the write commits alone.
  EngineResult BeginWriting();
  // The query on field index field (kTableOrderRun for one on no field),
  // prepared when first used.
  EngineResult PreparedFor(TableQuery query, int field,
                           PreparedQuery** prepared);

  // Binds a value to parameter; with copy, SQLite keeps a copy of a text
  // rather than a pointer to it.
  EngineResult BindValue(sqlite3_stmt* stmt, int parameter, int field,
                         const FieldValue& value, bool copy);
  // Binds copies of record's place in table order, from key field
  // first_key_field on (the sequence number for a table without key), to
  // the parameters from first_parameter on.
  EngineResult BindPlace(sqlite3_stmt* stmt, int first_parameter,
                         int first_key_field, const TableRecord& record);
  // Steps stmt once; a row becomes the current record. *found says whether
  // there was one. A failure leaves the current record as it was. stmt is
  // reset, unless it gave a row and keep_open.
  EngineResult FetchCurrent(sqlite3_stmt* stmt, bool keep_open, bool* found);
  // Ends the run that the current record stands in (run_). Every other
  // operation calls it first, so that no statement stays open across a
  // write or a commit.
  void StopRun() {
    if (run_ != nullptr) run_->Stop();
    run_ = nullptr;
  }
  // Visits the rows of stmt, each a record that must follow the last in
  // table order; resets stmt. kTableEmpty when there is none.
  EngineResult VisitRows(sqlite3_stmt* stmt, const RecordVisit& visit);
  // Before a write: makes the folded index where the table keeps one and
  // has none made with this engine's folding.
  EngineResult KeepFoldedIndex();
  // Stores the folded index's row of one appended record.
  EngineResult StoreFolded(const std::vector<FieldValue>& values);
  // Whether the appends of the gathered transaction leave their rows of the
  // folded index to CatchUpFolded: so when the transaction began on a
  // table without records (an import into a new table), which then makes
  // the index in one pass in key order instead of a row per append.
  bool DefersFolded();
  // Makes the folded index anew from the records where appends left it
  // behind; before every commit and every read of the index.
  EngineResult CatchUpFolded();
  // Stores rows (of a keyed table: in key order, keys unique) in one
  // multi-row statement, in the order given: a row whose key is free, with
  // (*stored)[i] set; the others are left out. Every (*stored)[i] is false
  // unless the statement succeeds.
  EngineResult InsertRows(std::span<const std::vector<FieldValue>* const> rows,
                          std::vector<bool>* stored);
  // Whether the first of rows (in key order) follows every stored record.
  EngineResult AllAfterGreatest(
      std::span<const std::vector<FieldValue>* const> rows, bool* after);
  // The key columns of the row stmt stands on, as bound: into the first
  // fields of *key (sized to the layout).
  void ReadKeyColumns(sqlite3_stmt* stmt, std::vector<FieldValue>* key) const;
  // Moves the current record on by run_; a run that ends is stopped.
  EngineResult StepRun();

  // Runs an equality query and keeps it open on the record found, so that
  // the next equal record is its next row.
  EngineResult FindEqual(int field, const FieldValue& value, TableQuery query);
  // kSearchClosest by one query: kAtLeast, then kGreatest.
  EngineResult FindClosest(int field, const FieldValue& value);
  // kSearchClosest on a field whose order is not the table's: one scan in
  // table order that finds the record and keeps the records after it that
  // hold its value, for the kSearchNext searches that follow.
  EngineResult ScanClosest(int field, const FieldValue& value);
  // Makes the record with the greatest value current; kRecordNotFound.
  EngineResult GotoGreatest(int field);
  // Whether a kSearchNext search for value in field goes on with run_.
  bool Continues(int field, const FieldValue& value) const;

  const std::string path_;
  const bool gathering_;
  SqliteConnection db_;
  TableLayout layout_;
  Statement insert_;
  Statement folded_insert_;
  // InsertRows's multi-row inserts, prepared for their last number of
  // rows: without keys returned, and with.
  struct BatchInsert {
    Statement statement;
    size_t rows = 0;
  };
  BatchInsert plain_insert_;
  BatchInsert returning_insert_;
  Statement greatest_key_;  // AllAfterGreatest's.
  // Every query, prepared when first used: for each field, and first for
  // no field (QueryHasField false).
  std::vector<PreparedQuery> queries_;

  bool has_current_ = false;
  TableRecord current_;
  TableRecord fetched_;  // A row read, before it is current.
  // The run the current record stands in, if any: one of the two cursors.
  StatementCursor statement_run_{layout_};
  KeptRowsCursor kept_run_;
  RecordCursor* run_ = nullptr;
  // Held records taken for the next multi-row append, up to a statement's
  // rows: as they come while they come in key order (in_key_order_), then
  // as they are read back sorted from held_.
  struct PendingBatch {
    void Add(const std::vector<FieldValue>& record, int32_t number,
             std::string_view note);
    // The last record taken, or else the last stored; nullptr for none.
    const std::vector<FieldValue>* Last() const;
    std::vector<std::vector<FieldValue>> values;
    std::vector<int32_t> numbers;
    std::vector<std::string> notes;
    size_t count = 0;
    std::vector<FieldValue> last_stored;
  };
  // Stores the records of pending_ by AppendBatch and hands each to stored.
  void StorePending(const HeldRecordStored& stored);
  // Stores pending_ and then every record of held_, in key order; the
  // failure that left records of held_ unstored, if one did.
  EngineResult StoreHeld(const HeldRecordStored& stored);
  PendingBatch pending_;
  bool in_key_order_ = true;
  std::unique_ptr<HeldRecords> held_;  // Made when first needed.
  // A failure of StoreHeld during Hold, for the next AppendHeld to give.
  EngineResult held_failure_ = kSuccess;
  bool changes_lost_ = false;
  bool written_ = false;  // Append was called.
  // For the gathered transaction open: whether its appends defer their
  // folded rows; unknown until its first append.
  enum class FoldedDeferral { kUnknown, kNo, kYes };
  FoldedDeferral folded_deferral_ = FoldedDeferral::kUnknown;
};

}  // namespace gophertab

#endif  // COMMON_ENGINE_SQLITE_TABLE_H_
