// Makes the data of bench/seekwell_vs_sqlite.sh in a directory: the engine
// table PEOPLE (key NAME, a non-key CITY of about 100 values, AMOUNT and the
// date SINCE) and the same records in people.sqlite, a plain SQLite database
// for the peers (the same key, no index on CITY; SINCE as the day number).
// Every city holds about 1% of the records, "Warsaw" 2.5%, and no other city
// begins with "War". Writes terms.sh, the search terms the script uses, as
// shell assignments.
//
// Usage: seekwell_bench_table DIRECTORY [RECORDS]   (default 1000000)

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "common/engine/engine.h"

namespace {

using namespace gophertab;

constexpr int64_t kNameMultiplier = 387403;  // A prime.

// 97 cities and Warsaw; "Geneva" is the non-key search term.
constexpr const char* kCities[] = {
    "Aarhus",     "Accra",      "Algiers",   "Amsterdam",  "Ankara",
    "Athens",     "Baghdad",    "Baku",      "Bangkok",    "Barcelona",
    "Beirut",     "Belgrade",   "Berlin",    "Bern",       "Bogota",
    "Bratislava", "Brussels",   "Bucharest", "Budapest",   "Cairo",
    "Calgary",    "Caracas",    "Chicago",   "Copenhagen", "Dakar",
    "Delhi",      "Dhaka",      "Dublin",    "Edinburgh",  "Florence",
    "Geneva",     "Genoa",      "Glasgow",   "Hamburg",    "Hanoi",
    "Havana",     "Helsinki",   "Istanbul",  "Jakarta",    "Kabul",
    "Kiev",       "Kyoto",      "Lagos",     "Lima",       "Lisbon",
    "London",     "Lyon",       "Madrid",    "Manila",     "Marseille",
    "Melbourne",  "Milan",      "Minsk",     "Montreal",   "Moscow",
    "Munich",     "Nairobi",    "Naples",    "Oslo",       "Osaka",
    "Ottawa",     "Paris",      "Porto",     "Prague",     "Quito",
    "Riga",       "Rome",       "Santiago",  "Seoul",      "Sevilla",
    "Sofia",      "Stockholm",  "Sydney",    "Tallinn",    "Tehran",
    "Tokyo",      "Toronto",    "Tunis",     "Turin",      "Utrecht",
    "Valencia",   "Vancouver",  "Venice",    "Vienna",     "Vilnius",
    "Washington", "Wellington", "Winnipeg",  "Wroclaw",    "Xian",
    "Yerevan",    "York",       "Zagreb",    "Zurich",     "Zaragoza",
    "Vaduz",      "Valletta"};
constexpr int kCityCount = sizeof kCities / sizeof kCities[0];
constexpr int kWarsawShares = 25;  // Of 1000.

// Record i's NAME: a word of six letters made from a permutation of
// 0..count-1 (the multiplier is prime to count, so names are unique), so
// that records are stored in an order unrelated to the key.
std::string NameOf(int64_t i, int64_t count) {
  int64_t n = (i * kNameMultiplier + 12345) % count;
  std::string name(1, static_cast<char>('A' + n % 26));
  n /= 26;
  for (int k = 0; k < 5; ++k, n /= 26) name += static_cast<char>('a' + n % 26);
  return name;
}

std::string CityOf(int64_t i) {
  const int share = static_cast<int>((i * 7919 + 17) % 1000);
  if (share < kWarsawShares) return "Warsaw";
  return kCities[(share - kWarsawShares) % kCityCount];
}

int32_t AmountOf(int64_t i) {
  return static_cast<int32_t>((i * 37) % 200001) - 100000;
}
// Days from 1 January 1900 on (day 693596) over about 100 years.
int32_t SinceOf(int64_t i) {
  return 693596 + static_cast<int32_t>((i * 131) % 36524);
}

void Check(EngineResult result, const char* what) {
  if (result != kSuccess) {
    std::fprintf(stderr, "%s: %s\n", what, ErrorText(result).c_str());
    std::exit(1);
  }
}

void MakeEngineTable(const std::string& path, int64_t count) {
  const std::vector<std::string> names = {"NAME", "CITY", "AMOUNT", "SINCE"};
  const std::vector<std::string> types = {"A20", "A20", "$", "D"};
  const std::vector<FieldHandle> key = {1};
  Check(InitEngine(), "InitEngine");
  Check(CreateTable(path, 4, names, types), "CreateTable");
  Check(AddPrimaryKey(path, 1, key, 0), "AddPrimaryKey");
  TableHandle table;
  RecordHandle record;
  Check(OpenTable(path, &table, 0, false), "OpenTable");
  Check(OpenRecordBuffer(table, &record), "OpenRecordBuffer");
  for (int64_t i = 0; i < count; ++i) {
    Check(PutAlpha(record, 1, NameOf(i, count)), "PutAlpha");
    Check(PutAlpha(record, 2, CityOf(i)), "PutAlpha");
    Check(PutLong(record, 3, AmountOf(i)), "PutLong");
    Check(PutLong(record, 4, SinceOf(i)), "PutLong");
    Check(AppendRecord(table, record), "AppendRecord");
  }
  Check(CloseTable(table), "CloseTable");
  Check(ExitEngine(), "ExitEngine");
}

void SqliteCheck(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

void MakeSqliteDatabase(const std::string& path, int64_t count) {
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  SqliteCheck(sqlite3_open(path.c_str(), &db), db, "open");
  SqliteCheck(sqlite3_exec(db,
                           "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                           "CREATE TABLE people (name TEXT PRIMARY KEY, "
                           "city TEXT, amount REAL, since INTEGER) "
                           "WITHOUT ROWID; BEGIN;",
                           nullptr, nullptr, nullptr),
              db, "create");
  sqlite3_stmt* insert = nullptr;
  SqliteCheck(sqlite3_prepare_v2(db, "INSERT INTO people VALUES (?, ?, ?, ?)",
                                 -1, &insert, nullptr),
              db, "prepare");
  for (int64_t i = 0; i < count; ++i) {
    const std::string name = NameOf(i, count), city = CityOf(i);
    sqlite3_bind_text(insert, 1, name.data(), static_cast<int>(name.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, city.data(), static_cast<int>(city.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 3, AmountOf(i));
    sqlite3_bind_int(insert, 4, SinceOf(i));
    SqliteCheck(sqlite3_step(insert), db, "insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  SqliteCheck(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db,
              "commit");
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s DIRECTORY [RECORDS]\n", argv[0]);
    return 2;
  }
  const std::string directory = argv[1];
  const int64_t count = argc == 3 ? std::atoll(argv[2]) : 1000000;
  if (count < 1 || std::gcd(kNameMultiplier, count) != 1) {
    std::fprintf(stderr, "RECORDS must be positive and prime to %lld\n",
                 static_cast<long long>(kNameMultiplier));
    return 2;
  }
  MakeEngineTable(directory + "/PEOPLE", count);
  MakeSqliteDatabase(directory + "/people.sqlite", count);

  const std::string name = NameOf(count / 2, count);
  std::string prefix = name.substr(0, 3);
  std::string prefix_end = prefix;
  ++prefix_end.back();
  std::ofstream terms(directory + "/terms.sh");
  terms << "EXACT_NAME=" << name << "\nPREFIX=" << prefix
        << "\nPREFIX_END=" << prefix_end
        << "\nCITY=Geneva\nCITY_PREFIX=War\nCITY_PREFIX_END=Was\n";
  return terms.good() ? 0 : 1;
}
