#include "common/engine/sqlite_connection.h"

#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "common/engine/engine_state.h"
#include "common/engine/sqlite_table_queries.h"
#include "common/platform/stop_signals.h"

namespace gophertab {

namespace {

// How long a connection waits for a lock that another program holds, and
// the steps it waits in: a stop signal ends the wait at the next step.
constexpr std::chrono::milliseconds kBusyTimeout{5000};
constexpr int kBusyStepMs = 10;

// SQLite's busy handler: answers whether to try the lock again. count is 0
// on the first call of each wait. SQLite's own handler sleeps on through
// a stop signal; this one gives up at once.
int WaitWhileBusy(void*, int count) {
  using Clock = std::chrono::steady_clock;
  thread_local Clock::time_point started;
  if (count == 0) started = Clock::now();
  if (PendingStopSignalOfProcess() != 0) return 0;
  if (Clock::now() - started >= kBusyTimeout) return 0;
  sqlite3_sleep(kBusyStepMs);
  return PendingStopSignalOfProcess() == 0;
}

// A table file is outside input: whatever it holds must not run code or
// change the file beyond what the engine's own statements do. Defensive
// mode keeps SQL from corrupting the file (writable_schema and the like);
// no function the schema names runs unless it is harmless; triggers and
// views stored in the file never run.
struct DbSetting {
  int option;
  int value;
};
constexpr DbSetting kUntrustedFileSettings[] = {
    {SQLITE_DBCONFIG_DEFENSIVE, 1},
    {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
    {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
    {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
};

// Applies every setting and reads it back: a setting SQLite does not know
// answers an error, and one it does not take keeps the old value.
EngineResult ApplyUntrustedFileSettings(sqlite3* db) {
  for (const DbSetting& setting : kUntrustedFileSettings) {
    int now = -1;
    const int code = sqlite3_db_config(db, setting.option, setting.value, &now);
    if (code != SQLITE_OK) return ResultFromSqlite(code);
    if (now != setting.value) return kInternalError;
  }
  return kSuccess;
}

}  // namespace

Statement& Statement::operator=(Statement&& other) noexcept {
  std::swap(stmt_, other.stmt_);
  return *this;
}

EngineResult Statement::Prepare(sqlite3* db, std::string_view sql) {
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  return ResultFromSqlite(
      sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                         SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr));
}

EngineResult ResultFromSqlite(int code) {
  switch (code & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return kSuccess;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kTableBusy;
    case SQLITE_NOMEM:
      return kOutOfMemory;
    case SQLITE_NOTADB:
      return kNotATable;
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_PROTOCOL:
      return kDiskError;
    case SQLITE_CONSTRAINT:
      return code == SQLITE_CONSTRAINT_PRIMARYKEY ? kKeyExists : kInternalError;
    default:
      return kInternalError;
  }
}

EngineResult ExecuteSql(sqlite3* db, const char* sql) {
  return ResultFromSqlite(sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

namespace {

// The connection's journal mode, as "PRAGMA journal_mode" answers it: the
// first statement that reads the file, opening its WAL if it has one.
EngineResult ReadJournalMode(sqlite3* db, std::string* mode, int* code) {
  Statement statement;
  EngineResult result = statement.Prepare(db, "PRAGMA journal_mode");
  *code = result == kSuccess ? sqlite3_step(statement.get())
                             : sqlite3_extended_errcode(db);
  if (result != kSuccess) return result;
  if (*code != SQLITE_ROW) return ResultFromSqlite(*code);
  const unsigned char* text = sqlite3_column_text(statement.get(), 0);
  if (text == nullptr) return kOutOfMemory;
  *mode = reinterpret_cast<const char*>(text);
  return kSuccess;
}

// Why SQLite could not open or read the file: the system's reason where
// it gave one (an open or a read that failed), else SQLite's text.
std::string SqliteReason(sqlite3* db, int code) {
  const int primary = code & 0xff;
  const int system_errno = sqlite3_system_errno(db);
  if ((primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR) &&
      system_errno != 0) {
    return std::strerror(system_errno);
  }
  return sqlite3_errstr(code);
}

// Whether a failure with this SQLite code lies outside the file's
// contents: in the system, its permissions and limits, or another program.
bool IsSystemFailure(int code) {
  switch (code & 0xff) {
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_NOMEM:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return true;
    default:
      return false;
  }
}

// The connection settings of OpenConnection, for the file that
// FindTableFile found. With new_file, the file is the empty one that
// CreateTable made, and has no journal mode yet.
EngineResult Connect(const std::string& path, bool gathering, bool new_file,
                     SqliteConnection* db) {
  std::string& failure_line = State().open_failure_line;
  failure_line.clear();
  std::string file;
  EngineResult result = FindTableFile(path, &file, &failure_line);
  if (result != kSuccess) return result;
  // SQLite reads a name beginning with "file:" as a URI; "./" keeps every
  // table name a plain path.
  const std::string file_name = file.starts_with('/') ? file : "./" + file;
  sqlite3* handle = nullptr;
  int code =
      sqlite3_open_v2(file_name.c_str(), &handle,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  db->reset(handle);
  if (code != SQLITE_OK) {
    if (handle != nullptr && IsSystemFailure(code)) {
      failure_line = CannotOpenLine(path, SqliteReason(handle, code));
    }
    return ResultFromSqlite(code);
  }
  // Before the first statement, which is when SQLite reads the schema.
  result = ApplyUntrustedFileSettings(handle);
  if (result == kSuccess) result = AddEngineFunctions(handle);
  if (result != kSuccess) return result;
  code = sqlite3_extended_result_codes(handle, 1);
  if (code == SQLITE_OK) {
    code = sqlite3_busy_handler(handle, WaitWhileBusy, nullptr);
  }
  if (code != SQLITE_OK) return ResultFromSqlite(code);
  // Tables use WAL: with a rollback journal, an import whose changes
  // outgrow the page cache locks readers out until it commits; with WAL
  // they read the table as it was. A WAL reader needs the -wal and -shm
  // files, and one that may not write in the directory (the Gopher server
  // runs searches as nobody) cannot create them, only use them. So every
  // connection keeps them when it closes, the WAL truncated to nothing
  // (journal_size_limit) once checkpointed; RemoveTable removes them.
  int persist_wal = 1;
  code = sqlite3_file_control(handle, "main", SQLITE_FCNTL_PERSIST_WAL,
                              &persist_wal);
  if (code != SQLITE_OK) return ResultFromSqlite(code);
  if (!new_file) {
    // A file in a rollback journal mode is not one the engine made, and
    // its writers would make a journal beside it.
    std::string mode;
    result = ReadJournalMode(handle, &mode, &code);
    if (result != kSuccess) {
      if (IsSystemFailure(code)) {
        failure_line = CannotOpenLine(path, SqliteReason(handle, code));
      }
      return result;
    }
    if (mode != "wal") return kNotATable;
  }
  // Every commit is synced, with the directory where a journal comes or goes.
  // Every page read has the places of its records checked, so that a
  // damaged page is reported as such rather than read as records (at no
  // cost that a full export can measure).
  result = ExecuteSql(handle,
                      "PRAGMA journal_size_limit=0; PRAGMA synchronous=EXTRA; "
                      "PRAGMA cell_size_check=ON;");
  if (result == kSuccess && gathering) {
    result = ExecuteSql(handle, "PRAGMA cache_size=-65536;");  // 64 MiB
  }
  return result;
}

}  // namespace

EngineResult SwitchToWal(sqlite3* db) {
  std::string mode;
  int code = SQLITE_OK;
  EngineResult result = ReadJournalMode(db, &mode, &code);
  if (result != kSuccess || mode == "wal") return result;
  // Through mode MEMORY, from which SQLite writes the switch itself with
  // no journal at all (defensive mode refuses OFF): the file is a new one,
  // and no rollback journal is ever made beside it.
  result = ExecuteSql(db, "PRAGMA journal_mode=MEMORY");
  if (result != kSuccess) return result;
  Statement statement;
  result = statement.Prepare(db, "PRAGMA journal_mode=WAL");
  if (result != kSuccess) return result;
  code = sqlite3_step(statement.get());
  if (code != SQLITE_ROW) return ResultFromSqlite(code);
  const unsigned char* now = sqlite3_column_text(statement.get(), 0);
  if (now == nullptr) return kOutOfMemory;
  return std::string_view(reinterpret_cast<const char*>(now)) == "wal"
             ? kSuccess
             : kDiskError;
}

EngineResult OpenConnection(const std::string& path, bool gathering,
                            SqliteConnection* db) {
  return Connect(path, gathering, false, db);
}

EngineResult OpenNewConnection(const std::string& path, SqliteConnection* db) {
  return Connect(path, false, true, db);
}

}  // namespace gophertab
