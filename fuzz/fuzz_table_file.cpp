// Fuzz target: the engine's check of a table file it opens. The input is
// SQL that alters a fresh table behind the engine's back (with
// writable_schema allowed, as a user with sqlite3 could); the engine then
// opens the file and every tool's way of reading it runs: the walk from the
// first record to the last, and Seekwell's searches (exact, next equal,
// closest) with the values of the record just found. Whatever the file
// holds, no walk or search may list a record twice or go on past the number
// of rows the file holds, and no read may fail a sanitizer.

#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "common/engine/engine.h"

namespace gophertab {
namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckOk(EngineResult result) {
  if (result != kSuccess) std::fprintf(stderr, "engine result %d\n", result);
  Check(result == kSuccess);
}

std::string* directory = nullptr;
std::string* table = nullptr;

void RemoveAll() {
  static_cast<void>(ExitEngine());
  static_cast<void>(RemoveTable(*table));
  ::rmdir(directory->c_str());
}

void SetUp() {
  std::string error_text;
  Check(LoadEngine(&error_text));
  CheckOk(InitEngine());
  char pattern[] = "/tmp/fuzz_table_file.XXXXXX";
  Check(::mkdtemp(pattern) != nullptr);
  directory = new std::string(pattern);
  table = new std::string(*directory + "/PEOPLE");
  std::atexit(RemoveAll);
}

// PEOPLE: NAME A20 (the key), AGE S, SCORE N, BORN D, with three records.
void MakeTable() {
  static_cast<void>(RemoveTable(*table));
  const std::vector<std::string> names = {"NAME", "AGE", "SCORE", "BORN"};
  const std::vector<std::string> types = {"A20", "S", "N", "D"};
  CheckOk(CreateTable(*table, 4, names, types));
  const std::vector<FieldHandle> key = {1};
  CheckOk(AddPrimaryKey(*table, 1, key, 0));
  TableHandle t = 0;
  RecordHandle r = 0;
  CheckOk(OpenTable(*table, &t, 0, false));
  CheckOk(OpenRecordBuffer(t, &r));
  for (const char* name : {"Jones", "Smith", "Smithers"}) {
    CheckOk(PutAlpha(r, 1, name));
    CheckOk(PutLong(r, 2, 30));
    CheckOk(PutLong(r, 3, 7));
    CheckOk(PutLong(r, 4, 727000));
    CheckOk(AppendRecord(t, r));
    CheckOk(EmptyRecordBuffer(r));
  }
  CheckOk(CloseTable(t));
}

// Runs sql on the table file in a connection of SQLite's defaults, kept in
// the temporary directory (no other database may be attached) and cut short
// after a bounded amount of work. Failures are the fuzzer's to explore.
void Alter(const std::string& sql) {
  sqlite3* db = nullptr;
  int steps = 0;
  if (sqlite3_open_v2((*table + ".DB").c_str(), &db, SQLITE_OPEN_READWRITE,
                      nullptr) == SQLITE_OK) {
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
    sqlite3_progress_handler(
        db, 1000,
        [](void* count) -> int { return ++*static_cast<int*>(count) > 200; },
        &steps);
    static_cast<void>(sqlite3_exec(db, "PRAGMA max_page_count=2000", nullptr,
                                   nullptr, nullptr));
    static_cast<void>(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
  }
  sqlite3_close(db);
}

int64_t FileBytes(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  std::fseek(file, 0, SEEK_END);
  const int64_t bytes = std::ftell(file);
  std::fclose(file);
  return bytes;
}

// More rows than the file and its WAL can hold (every row takes a byte at
// least): a bound on any listing that does not go round.
int64_t RowBound() {
  return FileBytes(*table + ".DB") + FileBytes(*table + ".DB-wal") + 1;
}

std::string KeyOf(RecordHandle record) {
  std::string text;
  static_cast<void>(GetAlpha(record, 1, 256, &text));
  return text;
}

// Reads every field as the listing tools do.
void ReadFields(TableHandle t, RecordHandle r) {
  int16_t count = 0;
  static_cast<void>(CountFields(t, &count));
  for (FieldHandle f = 1; f <= count; ++f) {
    std::string text;
    int32_t number = 0;
    bool blank = false;
    static_cast<void>(IsFieldBlank(r, f, &blank));
    static_cast<void>(GetAlpha(r, f, 256, &text));
    static_cast<void>(GetLong(r, f, &number));
    static_cast<void>(GetDate(r, f, &number));
  }
}

void ReadTable(int64_t bound) {
  TableHandle t = 0;
  RecordHandle r = 0;
  if (OpenTable(*table, &t, 0, true) != kSuccess) return;
  CheckOk(OpenRecordBuffer(t, &r));
  // From the first record to the last: each key once, in rising order.
  std::set<std::string> seen;
  int64_t visited = 0;
  for (EngineResult result = GotoFirstRecord(t); result == kSuccess;
       result = GotoNextRecord(t)) {
    Check(++visited <= bound);
    if (GetRecord(t, r) != kSuccess) break;
    ReadFields(t, r);
    Check(seen.insert(KeyOf(r)).second);
  }
  // Seekwell: a first search, then the next equal one with the values of
  // the record just listed, until none is found.
  for (int mode : {kSearchFirst, kSearchClosest}) {
    for (const char* word : {"Smith", "S", "", "Z"}) {
      std::set<std::string> listed;
      int64_t found = 0;
      static_cast<void>(EmptyRecordBuffer(r));
      static_cast<void>(PutAlpha(r, 1, word));
      EngineResult result = SearchField(t, r, 1, mode);
      while (result == kSuccess) {
        Check(++found <= bound);
        if (GetRecord(t, r) != kSuccess) break;
        ReadFields(t, r);
        Check(listed.insert(KeyOf(r)).second);
        result = SearchField(t, r, 1, kSearchNext);
      }
    }
  }
  static_cast<void>(CloseTable(t));
}

}  // namespace
}  // namespace gophertab

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace gophertab;
  if (directory == nullptr) SetUp();
  MakeTable();
  Alter(std::string(reinterpret_cast<const char*>(data), size));
  ReadTable(RowBound());
  return 0;
}
