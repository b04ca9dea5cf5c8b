// Private to the table engine: owning wrappers over the SQLite C API, the
// connection settings every table file is opened with, and the mapping of
// SQLite's result codes to engine results.

#ifndef COMMON_ENGINE_SQLITE_CONNECTION_H_
#define COMMON_ENGINE_SQLITE_CONNECTION_H_

#ifndef GOPHERTAB_ENGINE_PRIVATE
#error "private to the table engine; tools include common/engine/engine.h"
#endif

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>

#include "common/engine/engine_result.h"

namespace gophertab {

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteConnection = std::unique_ptr<sqlite3, SqliteCloser>;

// A prepared statement, finalized when it goes.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept : stmt_(other.stmt_) {
    other.stmt_ = nullptr;
  }
  Statement& operator=(Statement&& other) noexcept;
  ~Statement() { sqlite3_finalize(stmt_); }

  // Prepares sql for repeated use. Returns an engine result.
  EngineResult Prepare(sqlite3* db, std::string_view sql);
  bool IsPrepared() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// The engine result for a SQLite result code (primary or extended).
EngineResult ResultFromSqlite(int code);

// Runs SQL without parameters or rows.
EngineResult ExecuteSql(sqlite3* db, const char* sql);

// Runs body (answering an EngineResult) in a write transaction, rolled
// back when body or the commit fails.
template <typename Body>
EngineResult InTransaction(sqlite3* db, Body body) {
  EngineResult result = ExecuteSql(db, "BEGIN IMMEDIATE");
  if (result != kSuccess) return result;
  result = body();
  if (result == kSuccess) result = ExecuteSql(db, "COMMIT");
  if (result != kSuccess && !sqlite3_get_autocommit(db)) {
    static_cast<void>(ExecuteSql(db, "ROLLBACK"));  // The first failure counts.
  }
  return result;
}

// Switches the new database that CreateTable made into WAL journal mode,
// without a rollback journal on the way. SQLite keeps the old mode when
// the file system cannot share the WAL index, answering the mode it kept:
// that is kDiskError here.
EngineResult SwitchToWal(sqlite3* db);

// Opens an existing table file, read and write where its permissions
// allow, else read only, with the engine's connection settings: the file's
// triggers and views never run, nor any function of its schema that is not
// harmless, and no statement may corrupt it. A connection that gathers
// changes in one long transaction gets the larger page cache. A symbolic
// link at path is followed to the regular file it names (FindTableFile of
// engine_state.h), which SQLite opens only when nothing but regular files
// and no rollback journal lie beside it. kNotATable for a file that is not
// in WAL mode: the engine makes its tables so, and never uses a rollback
// journal. On a failure whose reason is not the file's contents, the
// engine's open failure line (OpenFailureLine of engine.h) names the file
// and the reason; it is emptied at every call.
EngineResult OpenConnection(const std::string& path, bool gathering,
                            SqliteConnection* db);
// The same for the empty file that CreateTable has just made, which has no
// journal mode until WriteNewTable gives it WAL.
EngineResult OpenNewConnection(const std::string& path, SqliteConnection* db);

}  // namespace gophertab

#endif  // COMMON_ENGINE_SQLITE_CONNECTION_H_
