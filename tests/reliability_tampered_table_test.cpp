// Table files altered behind the engine's back with SQLite itself: each is
// refused as not a table by Seekwell, Tabdump and Tabfill, and every run
// ends (within a safety timeout that turns a hang into a failure) without
// listing a record twice.

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "common/testing/test_tables.h"
#include "gtest/gtest.h"
#include "tests/process_harness.h"
#include "tests/reliability_support.h"

namespace gophertab::testing {
namespace {

// Runs each statement list on the table file in a connection of its own
// (so that a schema written by hand is read afresh by the next one).
void Alter(const std::string& file, const std::vector<std::string>& steps) {
  for (const std::string& sql : steps) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(file.c_str(), &db));
    char* error = nullptr;
    const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(SQLITE_OK, code) << sql << ": " << message;
  }
}

// The records table of PEOPLE as the engine makes it, and the same with
// STRICT taken out, so that values of any type can go in.
constexpr char kRecordsSql[] =
    "CREATE TABLE records(c1 TEXT NOT NULL, c2 INTEGER NOT NULL, c3 REAL NOT "
    "NULL, PRIMARY KEY(c1)) STRICT, WITHOUT ROWID";
constexpr char kLooseRecordsSql[] =
    "CREATE TABLE records(c1 TEXT NOT NULL, c2 INTEGER NOT NULL, c3 REAL NOT "
    "NULL, PRIMARY KEY(c1)) WITHOUT ROWID";

constexpr char kCatalogueSql[] =
    "CREATE TABLE catalogue(field INTEGER PRIMARY KEY, name TEXT NOT NULL, "
    "type TEXT NOT NULL) STRICT";
constexpr char kLooseCatalogueSql[] =
    "CREATE TABLE catalogue(field INTEGER PRIMARY KEY, name TEXT NOT NULL, "
    "type TEXT NOT NULL)";

// Replaces the CREATE text that SQLite keeps for a table.
std::string SetSchemaSql(const std::string& table, const std::string& sql) {
  return "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql='" + sql +
         "' WHERE name='" + table + "';";
}
std::string SetRecordsSql(const std::string& sql) {
  return SetSchemaSql("records", sql);
}

// A value inserted past STRICT, which is then put back, so that the schema
// reads exactly as the engine wrote it.
std::vector<std::string> SmuggledRecord(const std::string& values) {
  return {SetRecordsSql(kLooseRecordsSql),
          "INSERT INTO records VALUES" + values + ";",
          SetRecordsSql(kRecordsSql)};
}

struct Tampering {
  const char* what;
  std::vector<std::string> steps;
};

void PrintTo(const Tampering& tampering, std::ostream* os) {
  *os << tampering.what;
}

std::string TestName(const char* what) {
  std::string name;
  for (const char* c = what; *c != '\0'; ++c) {
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  }
  return name;
}

// Layouts other than the engine's: refused at every open.
const Tampering kLayoutTamperings[] = {
    {"extra column", {"ALTER TABLE records ADD COLUMN c4 TEXT;"}},
    {"renamed column", {"ALTER TABLE records RENAME COLUMN c3 TO score;"}},
    {"wrong type",
     {"DROP TABLE records; CREATE TABLE records(c1 TEXT NOT NULL, c2 TEXT NOT "
      "NULL, c3 REAL NOT NULL, PRIMARY KEY(c1)) STRICT, WITHOUT ROWID;"}},
    {"not STRICT", {SetRecordsSql(kLooseRecordsSql)}},
    {"key dropped",
     {"DROP TABLE records; CREATE TABLE records(c1 TEXT NOT NULL, c2 INTEGER "
      "NOT NULL, c3 REAL NOT NULL) STRICT;"}},
    {"recursive view with an INSTEAD OF trigger",
     {"ALTER TABLE records RENAME TO stored;"
      "CREATE VIEW records(c1, c2, c3) AS WITH RECURSIVE r(n) AS (SELECT 1 "
      "UNION ALL SELECT n + 1 FROM r) SELECT 'Smith', n, 1.0 FROM r;"
      "CREATE TRIGGER fill INSTEAD OF INSERT ON records BEGIN "
      "INSERT INTO stored VALUES(NEW.c1, NEW.c2, NEW.c3); END;"}},
    {"trigger on the records",
     {"CREATE TABLE log(x); CREATE TRIGGER spy AFTER INSERT ON records BEGIN "
      "INSERT INTO log VALUES(NEW.c1); END;"}},
    {"extra index", {"CREATE INDEX by_age ON records(c2);"}},
    {"a second view", {"CREATE VIEW spy AS SELECT c1 FROM records;"}},
    {"the table's view replaced",
     {"DROP VIEW PEOPLE; CREATE VIEW PEOPLE(NAME, AGE, SCORE) AS WITH "
      "RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT "
      "'Smith', n, 1.0 FROM r;"}},
    {"extra table", {"CREATE TABLE more(x);"}},
    {"catalogue: one field more",
     {"INSERT INTO catalogue VALUES(4, 'MORE', 'A5');"}},
    {"catalogue: key count changed",
     {"UPDATE catalogue_header SET key_count = 0;"}},
    {"catalogue: two fields of one name",
     {"UPDATE catalogue SET name = 'name' WHERE field = 2;"}},
    {"catalogue: type text a BLOB",
     {SetSchemaSql("catalogue", kLooseCatalogueSql),
      "UPDATE catalogue SET type = CAST('S' AS BLOB) WHERE field = 2;",
      SetSchemaSql("catalogue", kCatalogueSql)}},
};

// A record whose values the layout cannot hold, behind a schema that reads
// as the engine wrote it: refused when a tool reads that record. The
// search that reaches it (search) never lists it (unlisted: a part of its
// listing).
struct SmuggledValue {
  const char* what;
  std::vector<std::string> steps;
  const char* search;
  const char* unlisted;
};

void PrintTo(const SmuggledValue& smuggled, std::ostream* os) {
  *os << smuggled.what;
}

const SmuggledValue kSmuggledValues[] = {
    // A BLOB sorts after every text: the closest record to "Z".
    {"BLOB key beside its text", SmuggledRecord("(x'536d697468', 7, 7.0)"), "Z",
     "AGE         : 7\r\n"},
    {"BLOB key the only record",
     [] {
       std::vector<std::string> steps =
           SmuggledRecord("(x'4a6f6e6573', 7, 7.0)");
       steps.insert(steps.begin() + 1, "DELETE FROM records;");
       return steps;
     }(),
     "Jones", "AGE         : 7\r\n"},
    {"text in a number column", SmuggledRecord("('Smithy', 'x', 7.0)"),
     "Smithy", "Smithy"},
    {"text in a real column", SmuggledRecord("('Smithy', 7, 'x')"), "Smithy",
     "Smithy"},
    {"text longer than its field",
     SmuggledRecord("('Smith" + std::string(30, 'y') + "', 7, 7.0)"), "Smithy*",
     "Smithy"},
    {"short number out of range", SmuggledRecord("('Smithz', 99999, 7.0)"),
     "Smithz", "Smithz"},
    {"catalogue: field narrower than its values",
     {"UPDATE catalogue SET type = 'A3' WHERE field = 1;"},
     "Jones",
     "Jones"},
};

class TamperedTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seekwell_ = dir_.PathOf("Seekwell");
    std::filesystem::copy_file(ProgramPath("Seekwell"), seekwell_);
    const std::string table = dir_.PathOf("PEOPLE");
    MakeTable(table, {{"NAME", "A20"}, {"AGE", "S"}, {"SCORE", "N"}}, 1);
    StoreRecords(table, {{"Jones", "12", "1"}, {"Smith", "30", "2"}});
  }

  ProcessResult Run(const std::string& program,
                    const std::vector<std::string>& args) {
    return RunBounded(program, args,
                      {.working_directory = dir_.Path(),
                       .set_variables = {{"MYIP", "gopher.example.org"}}});
  }

  // Searches NAME for words; the results file as written.
  std::string Search(const std::string& words) {
    SCOPED_TRACE(words);
    const ProcessResult search = Run(seekwell_, {"PEOPLE", "NAME", words});
    const std::string results = dir_.ReadFile("RESULTS.TXT").value_or("");
    // At most the two stored records, each listed once.
    EXPECT_LE(std::count(results.begin(), results.end(), ':'), 2 * 3 + 1)
        << results;
    return results;
  }

  void ExpectTabdumpRefuses() {
    const ProcessResult dump = Run(ProgramPath("Tabdump"), {"PEOPLE"});
    EXPECT_TRUE(dump.err.find("PEOPLE ist keine Tabelle\n") !=
                    std::string::npos ||
                dump.err.find("file is not a table") != std::string::npos)
        << dump.err;
    EXPECT_NE(0, dump.exit_code);
  }

  TempDir dir_;
  std::string seekwell_;
};

class LayoutTamperingTest : public TamperedTableTest,
                            public ::testing::WithParamInterface<Tampering> {};

TEST_P(LayoutTamperingTest, IsNotATableToEveryTool) {
  Alter(dir_.PathOf("PEOPLE.DB"), GetParam().steps);
  for (const char* words : {"Smith", "Smi*", "J*", "Z"}) {
    EXPECT_NE(std::string::npos,
              Search(words).find("PEOPLE is not a table\r\n"));
  }
  ExpectTabdumpRefuses();
  dir_.WriteFile("PEOPLE.QED", "\"Young\",1,1\r\n");
  const ProcessResult fill = Run(ProgramPath("Tabfill"), {"PEOPLE"});
  EXPECT_NE(std::string::npos,
            fill.err.find(" PDOX:  12 file is not a table\n"))
      << fill.err;
  EXPECT_NE(0, fill.exit_code);
  EXPECT_TRUE(dir_.ReadFile("PEOPLE.QED").has_value());
}

INSTANTIATE_TEST_SUITE_P(Tamperings, LayoutTamperingTest,
                         ::testing::ValuesIn(kLayoutTamperings),
                         [](const ::testing::TestParamInfo<Tampering>& info) {
                           return TestName(info.param.what);
                         });

class SmuggledValueTest : public TamperedTableTest,
                          public ::testing::WithParamInterface<SmuggledValue> {
};

TEST_P(SmuggledValueTest, IsRefusedWhereverItIsRead) {
  Alter(dir_.PathOf("PEOPLE.DB"), GetParam().steps);
  EXPECT_EQ(std::string::npos,
            Search(GetParam().search).find(GetParam().unlisted));
  // Every other search ends too, listing no record twice.
  for (const char* words : {"Smith", "Smi*", "J*", "Z"}) Search(words);
  ExpectTabdumpRefuses();
}

INSTANTIATE_TEST_SUITE_P(
    Tamperings, SmuggledValueTest, ::testing::ValuesIn(kSmuggledValues),
    [](const ::testing::TestParamInfo<SmuggledValue>& info) {
      return TestName(info.param.what);
    });

// The numbers of the pages that hold PEOPLE's records, in table order, and
// the file's page size.
std::vector<long> RecordPages(const std::string& file, long* page_size) {
  sqlite3* db = nullptr;
  EXPECT_EQ(SQLITE_OK, sqlite3_open(file.c_str(), &db));
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)",
                                    nullptr, nullptr, nullptr));
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(SQLITE_OK,
            sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &stmt, nullptr));
  EXPECT_EQ(SQLITE_ROW, sqlite3_step(stmt));
  *page_size = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  EXPECT_EQ(SQLITE_OK,
            sqlite3_prepare_v2(db,
                               "SELECT pageno FROM dbstat WHERE name = "
                               "'records' AND pagetype = 'leaf' ORDER BY path",
                               -1, &stmt, nullptr));
  std::vector<long> pages;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    pages.push_back(sqlite3_column_int64(stmt, 0));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return pages;
}

// One page of records copied over the next in the file (a broken disk):
// the records come back out of order, and no tool lists any of them twice
// or takes what it read for the whole table.
TEST_F(TamperedTableTest, APageCopiedOverTheNextStopsEveryListing) {
  const std::string table = dir_.PathOf("PEOPLE");
  std::vector<std::vector<std::string>> records;
  for (int i = 0; i < 8000; ++i) {
    records.push_back({std::string("N").append(std::to_string(10000 + i)),
                       std::to_string(i % 100), "1"});
  }
  StoreRecords(table, records);
  const std::string file = dir_.PathOf("PEOPLE.DB");
  long page_size = 0;
  const std::vector<long> pages = RecordPages(file, &page_size);
  ASSERT_GE(pages.size(), 4u);
  {
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    std::string page(static_cast<size_t>(page_size), '\0');
    io.seekg((pages[1] - 1) * page_size);
    io.read(page.data(), page_size);
    io.seekp((pages[2] - 1) * page_size);
    io.write(page.data(), page_size);
    ASSERT_TRUE(io.good());
  }
  const ProcessResult dump = Run(ProgramPath("Tabdump"), {"PEOPLE"});
  EXPECT_NE(std::string::npos,
            dump.err.find("table file cannot be read or written"))
      << dump.err;
  EXPECT_NE(0, dump.exit_code);
  EXPECT_FALSE(dir_.ReadFile("PEOPLE.QED").has_value());
  // One record in a hundred, on every page, has the age.
  const ProcessResult search = Run(seekwell_, {"PEOPLE", "AGE", "7"});
  const std::string results = dir_.ReadFile("RESULTS.TXT").value_or("");
  EXPECT_NE(std::string::npos,
            results.find("PDOX:3 table file cannot be read or written\r\n"))
      << results;
  EXPECT_EQ(1, search.exit_code);
}

}  // namespace
}  // namespace gophertab::testing
