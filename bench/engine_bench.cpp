// The table engine beside the same work done directly through SQLite's C
// API, with the engine's connection settings and the same shape of table
// (a WITHOUT ROWID table on the key NAME): appending 1,000,000 records in
// one gathered transaction, searching the key field and a field that is
// not part of the key, and visiting every record in key order. Compare each
// BM_Engine* with its BM_Sqlite* of the same run.

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "common/engine/engine.h"

namespace gophertab {
namespace {

constexpr int kRecordCount = 1000000;
constexpr int kCityCount = 100000;  // About ten records per city.

struct Person {
  std::string name;
  std::string city;
  int32_t amount;
  int32_t since;  // A day number.
};

// Distinct names in an order unrelated to the key, as a data file has them.
Person PersonNumber(int i) {
  // The multiplier is odd, so multiplying modulo 2^32 maps distinct i to distinct values and no
  // two names collide, as the primary key needs. For i = 1 the result is Name2654435761 in
  // City35761; for i = 2 the product wraps to 1013904226, giving Name1013904226 in City4226, which
  // sorts before it.
  const uint32_t scrambled = static_cast<uint32_t>(i) * 2654435761u;
  Person person{"Name", "City", i % 100000, 700000 + i % 30000};
  person.name += std::to_string(scrambled);
  person.city += std::to_string(scrambled % kCityCount);
  return person;
}

// Every file of the run, removed at its end.
const std::string& BenchDir() {
  // The string is allocated once, on the first call, and never destroyed, so the reference stays
  // valid until the process ends.
  static const std::string& dir = [] {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // string literal. A failure leaves the path empty, which main tests before anything uses it.
    char pattern[] = "/tmp/engine_bench.XXXXXX";
    return *new std::string(mkdtemp(pattern) ? pattern : "");
  }();
  return dir;
}

// A database in WAL mode has two companion files, and SqliteOpen asks for them to stay after the
// last close. Deleting just the main file would leave an old log beside the next table of that
// name. A file that does not exist is not an error here.
void RemoveTableFiles(const std::string& file) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::remove(file + suffix);
  }
}

// The engine side.

bool EngineCreate(const std::string& name) {
  const std::vector<std::string> names = {"NAME", "CITY", "AMOUNT", "SINCE"};
  const std::vector<std::string> types = {"A30", "A30", "N", "D"};
  // Field handles count from 1, so this makes NAME the key. The fills and searches use the same
  // numbering, with 2 for CITY.
  const FieldHandle key[] = {1};
  return CreateTable(name, 4, names, types) == kSuccess &&
         AddPrimaryKey(name, 1, key, 0) == kSuccess;
}

// Appends like Tabfill: puts, append, empty the buffer.
bool EngineFill(const std::string& name) {
  TableHandle table = 0;
  RecordHandle record = 0;
  if (OpenTable(name, &table, 0, false) != kSuccess ||
      OpenRecordBuffer(table, &record) != kSuccess) {
    return false;
  }
  bool ok = true;
  // The first failing call ends the loop, since ok is tested before each record.
  for (int i = 0; ok && i < kRecordCount; ++i) {
    const Person person = PersonNumber(i);
    ok = PutAlpha(record, 1, person.name) == kSuccess &&
         PutAlpha(record, 2, person.city) == kSuccess &&
         PutLong(record, 3, person.amount) == kSuccess &&
         PutLong(record, 4, person.since) == kSuccess &&
         AppendRecord(table, record) == kSuccess &&
         EmptyRecordBuffer(record) == kSuccess;
  }
  // CloseTable stands first so that it runs even after a failed append; with ok in front, the
  // table would stay open. A failed close also fails the fill.
  return CloseTable(table) == kSuccess && ok;
}

// The direct side: the engine's settings, the same table shape.

sqlite3* SqliteOpen(const std::string& file, bool gathering) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(
          file.c_str(), &db,
          SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
          nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and it must still be closed.
    // Closing a null handle does nothing.
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);
  int persist_wal = 1;
  // Keeps the -wal and -shm files when the last connection closes, so reopening does not have to
  // create them again.
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist_wal);
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA journal_size_limit=0;"
               " PRAGMA synchronous=EXTRA;",
               nullptr, nullptr, nullptr);
  if (gathering) {
    // A negative cache size is in KiB, so this allows 64 MiB of pages. It is set for the fill,
    // whose single large transaction changes many pages; searches and visits keep the default
    // cache.
    sqlite3_exec(db, "PRAGMA cache_size=-65536;", nullptr, nullptr, nullptr);
  }
  return db;
}

bool SqliteCreate(const std::string& file) {
  sqlite3* db = SqliteOpen(file, false);
  bool ok = db != nullptr &&
            sqlite3_exec(db,
                         "CREATE TABLE people(name TEXT NOT NULL,"
                         " city TEXT NOT NULL, amount REAL NOT NULL,"
                         " since INTEGER NOT NULL, PRIMARY KEY(name))"
                         " STRICT, WITHOUT ROWID",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

bool SqliteFill(const std::string& file) {
  sqlite3* db = SqliteOpen(file, true);
  sqlite3_stmt* insert = nullptr;
  // BEGIN IMMEDIATE takes the write lock at once, and all inserts share the one transaction, so
  // the cost of a commit is paid once and not per record.
  bool ok = db != nullptr &&
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) ==
                SQLITE_OK &&
            sqlite3_prepare_v3(db, "INSERT INTO people VALUES(?1, ?2, ?3, ?4)",
                               -1, SQLITE_PREPARE_PERSISTENT, &insert,
                               nullptr) == SQLITE_OK;
  for (int i = 0; ok && i < kRecordCount; ++i) {
    const Person person = PersonNumber(i);
    // SQLITE_STATIC makes SQLite keep the pointer without copying the text. That holds because
    // person outlives the step below, and the next round binds new text before it steps again.
    sqlite3_bind_text(insert, 1, person.name.data(),
                      static_cast<int>(person.name.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, person.city.data(),
                      static_cast<int>(person.city.size()), SQLITE_STATIC);
    sqlite3_bind_double(insert, 3, person.amount);
    sqlite3_bind_int64(insert, 4, person.since);
    ok = sqlite3_step(insert) == SQLITE_DONE;
    // A statement that has been stepped must be reset before it accepts new bindings.
    sqlite3_reset(insert);
  }
  // The statement has to go before the connection: sqlite3_close refuses to close while one is
  // left. Finalizing null is harmless, which covers a failed open or prepare.
  sqlite3_finalize(insert);
  // After a failed insert the commit is skipped, and closing the connection rolls the records
  // back.
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// Both tables filled once, for the searches.
class Tables {
 public:
  static const Tables& Get() {
    static const Tables& tables = *new Tables;
    return tables;
  }
  bool ok() const { return ok_; }
  const std::string& engine_name() const { return engine_name_; }
  const std::string& sqlite_file() const { return sqlite_file_; }

 private:
  Tables()
      : engine_name_(BenchDir() + "/people"),
        sqlite_file_(BenchDir() + "/direct.db") {
    // Each step needs the one before it, and the chain stops at the first failure. The engine must
    // already be initialized, which main sees to.
    ok_ = EngineCreate(engine_name_) && EngineFill(engine_name_) &&
          SqliteCreate(sqlite_file_) && SqliteFill(sqlite_file_);
  }

  std::string engine_name_;
  std::string sqlite_file_;
  bool ok_ = false;
};

void BM_EngineAppend(benchmark::State& state) {
  const std::string name = BenchDir() + "/append";
  for (auto _ : state) {
    // Deleting the old files and creating the empty table are not timed. Opening, filling and
    // closing are, on both sides alike.
    state.PauseTiming();
    RemoveTableFiles(name + ".DB");
    bool ok = EngineCreate(name);
    state.ResumeTiming();
    if (!ok || !EngineFill(name)) state.SkipWithError("engine append failed");
  }
  state.SetItemsProcessed(state.iterations() * kRecordCount);
  RemoveTableFiles(name + ".DB");
}

void BM_SqliteAppend(benchmark::State& state) {
  const std::string file = BenchDir() + "/append.db";
  for (auto _ : state) {
    state.PauseTiming();
    RemoveTableFiles(file);
    bool ok = SqliteCreate(file);
    state.ResumeTiming();
    if (!ok || !SqliteFill(file)) state.SkipWithError("sqlite append failed");
  }
  state.SetItemsProcessed(state.iterations() * kRecordCount);
  RemoveTableFiles(file);
}

// Searches for existing values, in an order unrelated to the key. mode
// kSearchClosest searches for a prefix of a name.
void EngineSearch(benchmark::State& state, FieldHandle field, int mode) {
  const Tables& tables = Tables::Get();
  TableHandle table = 0;
  RecordHandle record = 0;
  if (!tables.ok() ||
      OpenTable(tables.engine_name(), &table, 0, true) != kSuccess ||
      OpenRecordBuffer(table, &record) != kSuccess) {
    state.SkipWithError("engine table not ready");
    return;
  }
  int i = 0;
  for (auto _ : state) {
    const Person person = PersonNumber(i++ * 7919 % kRecordCount);
    std::string term = field == 1 ? person.name : person.city;
    // Dropping the last digit leaves a prefix that at least one stored name begins with:
    // Name2654435761 becomes Name265443576.
    if (mode == kSearchClosest) term.pop_back();
    // The search takes its term from the record buffer, so the term is put there first; GetRecord
    // then reads the found record into the same buffer.
    EngineResult result = PutAlpha(record, field, term);
    if (result == kSuccess) result = SearchField(table, record, field, mode);
    // A closest search finds a record that begins with the prefix.
    if (mode == kSearchClosest && result == kRecordNotFound) result = kSuccess;
    if (result != kSuccess || GetRecord(table, record) != kSuccess) {
      state.SkipWithError("engine search failed");
      break;
    }
  }
  static_cast<void>(CloseTable(table));  // Read only.
}

// The statement must take its term as ?1 and return name, city, amount and since in that order,
// because the columns are read by position.
void SqliteSearch(benchmark::State& state, const char* sql, bool by_name,
                  bool prefix) {
  const Tables& tables = Tables::Get();
  sqlite3* db = tables.ok() ? SqliteOpen(tables.sqlite_file(), false) : nullptr;
  sqlite3_stmt* search = nullptr;
  if (db == nullptr ||
      sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &search,
                         nullptr) != SQLITE_OK) {
    state.SkipWithError("sqlite table not ready");
    sqlite3_close(db);
    return;
  }
  Person found;
  int i = 0;
  for (auto _ : state) {
    const Person person = PersonNumber(i++ * 7919 % kRecordCount);
    std::string term = by_name ? person.name : person.city;
    if (prefix) term.pop_back();
    sqlite3_bind_text(search, 1, term.data(), static_cast<int>(term.size()),
                      SQLITE_STATIC);
    if (sqlite3_step(search) != SQLITE_ROW) {
      state.SkipWithError("sqlite search failed");
      break;
    }
    // The text pointers last only until the statement is reset, so both strings are copied first.
    // The columns are NOT NULL, so a found row gives no null pointer here.
    found.name = reinterpret_cast<const char*>(sqlite3_column_text(search, 0));
    found.city = reinterpret_cast<const char*>(sqlite3_column_text(search, 1));
    found.amount = static_cast<int32_t>(sqlite3_column_double(search, 2));
    found.since = static_cast<int32_t>(sqlite3_column_int64(search, 3));
    // LIMIT 1 leaves the statement unfinished after its row; the reset ends its read and lets the
    // next term be bound.
    sqlite3_reset(search);
  }
  benchmark::DoNotOptimize(found);
  sqlite3_finalize(search);
  sqlite3_close(db);
}

void BM_EngineSearchKey(benchmark::State& state) {
  EngineSearch(state, 1, kSearchFirst);
}
void BM_SqliteSearchKey(benchmark::State& state) {
  SqliteSearch(state,
               "SELECT name, city, amount, since FROM people"
               " WHERE name = ?1 ORDER BY name LIMIT 1",
               true, false);
}
void BM_EngineSearchKeyClosest(benchmark::State& state) {
  EngineSearch(state, 1, kSearchClosest);
}
// The first name not below the prefix must begin with it, because any text sorted between a prefix
// and a longer name with that prefix also begins with it.
void BM_SqliteSearchKeyClosest(benchmark::State& state) {
  SqliteSearch(state,
               "SELECT name, city, amount, since FROM people"
               " WHERE name >= ?1 ORDER BY name LIMIT 1",
               true, true);
}
void BM_EngineSearchNonKey(benchmark::State& state) {
  EngineSearch(state, 2, kSearchFirst);
}
// City has no index, so SQLite walks the table in name order and stops at the first match. This is
// why the non-key searches are reported in milliseconds.
void BM_SqliteSearchNonKey(benchmark::State& state) {
  SqliteSearch(state,
               "SELECT name, city, amount, since FROM people"
               " WHERE city = ?1 ORDER BY name LIMIT 1",
               false, false);
}

// Every record in key order, read field by field, as an export does.
void BM_EngineVisit(benchmark::State& state) {
  const Tables& tables = Tables::Get();
  TableHandle table = 0;
  RecordHandle record = 0;
  if (!tables.ok() ||
      OpenTable(tables.engine_name(), &table, 0, true) != kSuccess ||
      OpenRecordBuffer(table, &record) != kSuccess) {
    state.SkipWithError("engine table not ready");
    return;
  }
  Person found;
  for (auto _ : state) {
    int count = 0;
    for (EngineResult result = GotoFirstRecord(table); result == kSuccess;
         result = GotoNextRecord(table)) {
      if (GetRecord(table, record) != kSuccess ||
          GetAlpha(record, 1, 256, &found.name) != kSuccess ||
          GetAlpha(record, 2, 256, &found.city) != kSuccess ||
          GetLong(record, 3, &found.amount) != kSuccess ||
          GetDate(record, 4, &found.since) != kSuccess) {
        break;
      }
      ++count;
    }
    // Both an early end and a failed field read leave the count short, so this one test catches
    // either.
    if (count != kRecordCount) state.SkipWithError("engine visit failed");
  }
  state.SetItemsProcessed(state.iterations() * kRecordCount);
  static_cast<void>(CloseTable(table));  // Read only.
}

void BM_SqliteVisit(benchmark::State& state) {
  const Tables& tables = Tables::Get();
  sqlite3* db = tables.ok() ? SqliteOpen(tables.sqlite_file(), false) : nullptr;
  sqlite3_stmt* scan = nullptr;
  if (db == nullptr ||
      sqlite3_prepare_v3(db,
                         "SELECT name, city, amount, since FROM people"
                         " ORDER BY name",
                         -1, SQLITE_PREPARE_PERSISTENT, &scan,
                         nullptr) != SQLITE_OK) {
    state.SkipWithError("sqlite table not ready");
    sqlite3_close(db);
    return;
  }
  Person found;
  for (auto _ : state) {
    int count = 0;
    // The loop ends on an error just as at the last row; the count below tells them apart.
    while (sqlite3_step(scan) == SQLITE_ROW) {
      found.name = reinterpret_cast<const char*>(sqlite3_column_text(scan, 0));
      found.city = reinterpret_cast<const char*>(sqlite3_column_text(scan, 1));
      found.amount = static_cast<int32_t>(sqlite3_column_double(scan, 2));
      found.since = static_cast<int32_t>(sqlite3_column_int64(scan, 3));
      ++count;
    }
    // Puts the scan back before the first row, so that each timed round visits the whole table.
    sqlite3_reset(scan);
    if (count != kRecordCount) state.SkipWithError("sqlite visit failed");
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * kRecordCount);
  sqlite3_finalize(scan);
  sqlite3_close(db);
}

// One iteration already appends 1,000,000 records, so the count is fixed; the benchmarks below
// without a count let the library choose how often to repeat.
BENCHMARK(BM_EngineAppend)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteAppend)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EngineSearchKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteSearchKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineSearchKeyClosest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteSearchKeyClosest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineSearchNonKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteSearchNonKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineVisit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteVisit)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gophertab

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The tables for the searches come first, so that both appends start in
  // a process whose heap and file cache are already warm.
  if (gophertab::BenchDir().empty() ||
      gophertab::InitEngine() != gophertab::kSuccess ||
      !gophertab::Tables::Get().ok()) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  // The engine shuts down before its directory is deleted, so it no longer works with files there.
  static_cast<void>(gophertab::ExitEngine());  // Every table is closed.
  std::filesystem::remove_all(gophertab::BenchDir());
  benchmark::Shutdown();
  return 0;
}
