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
#include <string>
#include <string_view>
#include <vector>

#include "common/engine/engine_catalog.h"
#include "common/engine/engine_fields.h"
#include "common/engine/engine_result.h"
#include "common/engine/sqlite_connection.h"

namespace gophertab {

class SqliteTable {
 public:
  // Opens the table file at path. With gathering, the file's view is made
  // the one named view_name (ReplaceViews of engine_view.h), then all
  // changes go into one transaction, begun here, until Save or Close. The
  // first record, if any, is current. kNotATable when the file is no table
  // of this engine.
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
  const std::vector<FieldValue>& Current() const { return current_; }

  // SearchField of engine.h on field index field; mode is one of the three.
  EngineResult Search(int field, const FieldValue& value, int mode);

 private:
  // The search queries, one statement of each per field.
  enum Query {
    kEqual,         // First equal record.
    kEqualAfter,    // First equal record after the current one.
    kEqualInGroup,  // The same, for the first of several key fields when
                    // the current record holds the value.
    kAtLeast,       // The least value at or above, first in table order.
    kGreatest,      // The greatest value, first in table order.
    kQueryCount
  };

  SqliteTable(std::string path, bool gathering, SqliteConnection db,
              TableLayout layout);

  EngineResult PrepareStatements();
  EngineResult BeginGathering();
  // After a failed SQLite call: notes whether it rolled back the gathered
  // transaction.
  void NoteRollback(EngineResult result);
  // Finalizes every statement and closes the file, rolling back an open
  // transaction.
  EngineResult CloseFile();
  std::string QuerySql(int field, Query query) const;
  EngineResult SearchStatement(int field, Query query, sqlite3_stmt** stmt);

  // Binds a value; with copy, SQLite keeps a copy of a text rather than a
  // pointer to it.
  EngineResult BindValue(sqlite3_stmt* stmt, int parameter, int field,
                 const FieldValue& value, bool copy);
  // Binds copies of the current record's place in table order, from key
  // field first_key_field on (the sequence number for a table without key),
  // to parameters first_parameter and on.
  EngineResult BindPlace(sqlite3_stmt* stmt, int first_parameter,
                         int first_key_field);
  // Steps stmt once; a row becomes the current record. *found says whether
  // there was one. A stored value that its field could not hold is
  // kNotATable, and the current record stays. stmt is reset, unless it gave a row and keep_open.
  EngineResult FetchCurrent(sqlite3_stmt* stmt, bool keep_open, bool* found);
  // Resets the scan of GotoNext. Every other operation calls it first, so
  // that no statement stays open across a write or a commit.
  void StopScan();
  EngineResult FindEqual(int field, const FieldValue& value, Query query);

  const std::string path_;
  const bool gathering_;
  SqliteConnection db_;
  TableLayout layout_;
  Statement insert_;
  Statement first_;
  Statement next_;
  std::vector<Statement> searches_;  // Prepared when first used.

  bool has_current_ = false;
  std::vector<FieldValue> current_;
  std::vector<FieldValue> fetched_;  // A row read, before it is current.
  int64_t current_sequence_ = 0;
  bool scanning_ = false;  // next_ stands on the current record.
  bool changes_lost_ = false;
};

}  // namespace gophertab

#endif  // COMMON_ENGINE_SQLITE_TABLE_H_
