/*
 * Exercises the table engine through its public calls, on real table files in a temporary
 * directory. EngineTest starts and ends the engine around each of its tests; the helpers below it
 * write records from strings and render them back, so that most expectations compare one readable
 * line of text. RawSql goes round the engine to damage or inspect a file, and RunChild and the
 * fork tests use a second process to show what survives a kill and what other readers see. The
 * date, error text and load tests need no table and run without the fixture.
 */
#include "common/engine.h"

#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace gophertab {
namespace {

// One column for MakeTable: its name and its type string, such as "A10" or "N".
struct Field {
  std::string name;
  std::string type;
};

// A fresh directory per test, removed with everything in it.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the directory's real name
    // over the six X's.
    char pattern[] = "/tmp/engine_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(kSuccess, InitEngine());
  }
  void TearDown() override {
    static_cast<void>(ExitEngine());  // Some tests end the engine themselves.
    // Comes after ExitEngine, so that the engine has ended before the files under it go.
    std::filesystem::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Creates the table and makes its first key_count fields the primary key; with 0 the table has
  // no key. A failed ASSERT leaves only this helper, not the test that called it, so the test then
  // goes on and fails again at its next step.
  void MakeTable(const std::string& name, const std::vector<Field>& fields,
                 int key_count) {
    std::vector<std::string> names, types;
    std::vector<FieldHandle> handles;
    for (const Field& field : fields) {
      names.push_back(field.name);
      types.push_back(field.type);
      // The handles are 1, 2, 3 and so on, since a key is made of the first fields in order. The
      // size is read before the push, hence the + 1.
      handles.push_back(static_cast<FieldHandle>(handles.size() + 1));
    }
    ASSERT_EQ(kSuccess, CreateTable(Path(name), static_cast<int>(fields.size()),
                                    names, types));
    ASSERT_EQ(kSuccess, AddPrimaryKey(Path(name), key_count, handles, 0));
  }

  // With save_every_change false, changes are gathered until SaveTable, CloseTable or ExitEngine.
  // If the open fails, the failure is recorded and the caller gets 0, which is no valid handle.
  TableHandle Open(const std::string& name, bool save_every_change = true) {
    TableHandle table = 0;
    EXPECT_EQ(kSuccess, OpenTable(Path(name), &table, 0, save_every_change));
    return table;
  }

  std::string dir_;
};

// Text and a number run together, as "n" + std::to_string(7) would give
// (which g++ 12 warns about wrongly at -O2).
std::string Numbered(std::string text, int64_t number) {
  return text += std::to_string(number);
}

// Tells by the first letter alone, so "A1" and "A255" both count as text.
bool IsAlphaField(TableHandle table, FieldHandle field) {
  std::string type;
  EXPECT_EQ(kSuccess, GetFieldType(table, field, 26, &type));
  return !type.empty() && type[0] == 'A';
}

// Puts one value per field: "" blanks it, text goes to "A" fields, a number
// to the others.
EngineResult PutValues(TableHandle table, RecordHandle record,
                       const std::vector<std::string>& values) {
  // An empty string goes to PutAlpha whatever the field's type, because that call blanks any
  // field; std::stoi would throw on it. The first refused value ends the loop and leaves the
  // fields before it already changed.
  for (size_t i = 0; i < values.size(); ++i) {
    FieldHandle field = static_cast<FieldHandle>(i + 1);
    EngineResult result = values[i].empty() || IsAlphaField(table, field)
                              ? PutAlpha(record, field, values[i])
                              : PutLong(record, field, std::stoi(values[i]));
    if (result != kSuccess) return result;
  }
  return kSuccess;
}

// Opens a new record buffer on each call and leaves it open until the table closes. As a process
// can have 65535 buffers at most, the tests with very many records keep one buffer and call
// PutValues and AppendRecord themselves.
EngineResult Append(TableHandle table, const std::vector<std::string>& values) {
  RecordHandle record = 0;
  EngineResult result = OpenRecordBuffer(table, &record);
  if (result == kSuccess) result = PutValues(table, record, values);
  return result == kSuccess ? AppendRecord(table, record) : result;
}

// The record in the buffer as "a,b,c"; "_" for a blank field.
std::string Rendered(TableHandle table, RecordHandle record) {
  int16_t count = 0;
  EXPECT_EQ(kSuccess, CountFields(table, &count));
  std::string text;
  for (FieldHandle field = 1; field <= count; ++field) {
    if (field > 1) text += ',';
    bool blank = false;
    EXPECT_EQ(kSuccess, IsFieldBlank(record, field, &blank));
    if (blank) {
      text += '_';
    } else if (IsAlphaField(table, field)) {
      std::string value;
      // 256 is room for the longest text, 255 characters, and its end, so nothing is cut.
      EXPECT_EQ(kSuccess, GetAlpha(record, field, 256, &value));
      text += value;
    } else {
      int32_t value = 0;
      EXPECT_EQ(kSuccess, GetLong(record, field, &value));
      text += std::to_string(value);
    }
  }
  return text;
}

// Reads into a buffer of its own, so that a search term waiting in the caller's buffer is not
// overwritten. When GetRecord fails, the text is "error " and the code, which a test can compare
// like a record.
std::string CurrentRecord(TableHandle table) {
  RecordHandle record = 0;
  EXPECT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  EngineResult result = GetRecord(table, record);
  return result == kSuccess ? Rendered(table, record)
                            : Numbered("error ", result);
}

// Every record in table order, each followed by ";".
std::string Listing(TableHandle table) {
  // One buffer serves the whole walk. The walk moves the table's current record and leaves it on
  // the last one; an empty table gives the empty string. Any failure to move ends the loop just as
  // the end of the table does.
  RecordHandle record = 0;
  EXPECT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  std::string listing;
  for (EngineResult result = GotoFirstRecord(table); result == kSuccess;
       result = GotoNextRecord(table)) {
    EXPECT_EQ(kSuccess, GetRecord(table, record));
    listing += Rendered(table, record) + ";";
  }
  return listing;
}

// Runs body in a child process and gives its exit code, or 128 plus the
// signal that ended it. No table may be open when it is called: a child
// must not share the parent's SQLite connections.
int RunChild(const std::function<int()>& body) {
  // A gtest failure inside the child would not reach the parent's results, so bodies report
  // through their return value, with a different number for each step that can fail.
  pid_t pid = fork();
  // _exit and not exit: the child must not run the exit handlers it inherited or flush output that
  // the parent has buffered and will write itself.
  if (pid == 0) _exit(body());
  int status = 0;
  EXPECT_EQ(pid, waitpid(pid, &status, 0));
  // A child ended by SIGKILL, signal 9, gives 137. Bodies must return less than 128 to be told
  // apart from that.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs SQL on a table file directly; the text of the first column of
// every row, each followed by ";".
std::string RawSql(const std::string& file, const std::string& sql) {
  // An SQL error comes back as the result text, in place of any rows collected before it. A test
  // that expects "" for a statement without rows therefore also fails on bad SQL, and shows the
  // message.
  sqlite3* db = nullptr;
  EXPECT_EQ(SQLITE_OK, sqlite3_open(file.c_str(), &db));
  std::string rows;
  // Captures nothing, so that it converts to the plain function pointer sqlite3_exec takes; the
  // string to fill arrives through the void pointer instead.
  auto collect = [](void* out, int, char** values, char**) {
    *static_cast<std::string*>(out) += (values[0] ? values[0] : "NULL");
    *static_cast<std::string*>(out) += ";";
    // Anything but 0 would make sqlite3_exec stop and report an abort.
    return 0;
  };
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), collect, &rows, &error) != SQLITE_OK) {
    rows = std::string("error: ") + error;
    sqlite3_free(error);
  }
  sqlite3_close(db);
  return rows;
}

// The order is that of unsigned bytes: "B" (0x42) comes before "a" (0x61), the space in "a b"
// (0x20) before the b of "ab" (0x62), and the two-byte letter that starts with 0xc3 after "z"
// (0x7a). A signed comparison would put that letter first.
TEST_F(EngineTest, TextKeysInByteOrderBlankFirstPrefixBeforeExtensions) {
  MakeTable("t", {{"Key", "A10"}}, 1);
  TableHandle table = Open("t");
  for (const char* key : {"b", "ab", "", "a", "B", "a b", "\xc3\xa9", "z"}) {
    ASSERT_EQ(kSuccess, Append(table, {key}));
  }
  EXPECT_EQ("_;B;a;a b;ab;b;z;\xc3\xa9;", Listing(table));
}

// The keys include the ends of each type's range and are added out of order. Blank must come
// before even the least number, so it cannot be treated as 0.
TEST_F(EngineTest, NumberKeysInValueOrderBlankFirst) {
  struct Case {
    std::string type;
    std::vector<std::string> keys;
    std::string listing;
  } cases[] = {
      {.type = "N",
       .keys = {"7", "", "-5", "0", "-2147483648", "2147483647"},
       .listing = "_;-2147483648;-5;0;7;2147483647;"},
      {.type = "$", .keys = {"2", "", "-1"}, .listing = "_;-1;2;"},
      {.type = "S",
       .keys = {"32767", "-32767", "", "0"},
       .listing = "_;-32767;0;32767;"},
      {.type = "D", .keys = {"3652059", "", "1"}, .listing = "_;1;3652059;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The index of the case, 0 to 3, gives each type a table file of its own in the shared
    // directory.
    const std::string name = Numbered("t", &c - cases);
    MakeTable(name, {{"Key", c.type}}, 1);
    TableHandle table = Open(name);
    for (const std::string& key : c.keys) {
      ASSERT_EQ(kSuccess, Append(table, {key}));
    }
    EXPECT_EQ(c.listing, Listing(table));
  }
}

// Within "a", the second field decides: blank, then -1, then 2. The third field is outside the
// key, so the blank in the record with -1 has no effect on the order.
TEST_F(EngineTest, KeyFieldsComparedInOrder) {
  MakeTable("t", {{"A", "A5"}, {"B", "N"}, {"C", "A5"}}, 2);
  TableHandle table = Open("t");
  ASSERT_EQ(kSuccess, Append(table, {"a", "2", "x"}));
  ASSERT_EQ(kSuccess, Append(table, {"a", "", "y"}));
  ASSERT_EQ(kSuccess, Append(table, {"", "5", "z"}));
  ASSERT_EQ(kSuccess, Append(table, {"a", "-1", ""}));
  EXPECT_EQ("_,5,z;a,_,y;a,-1,_;a,2,x;", Listing(table));
}

// "c" is stored twice, since without a key there is nothing that two records could share. The
// blank comes last here because it was added last.
TEST_F(EngineTest, TableWithoutKeyKeepsTheOrderRecordsWereAdded) {
  MakeTable("t", {{"Name", "A5"}}, 0);
  TableHandle table = Open("t");
  for (const char* name : {"c", "a", "c", ""}) {
    ASSERT_EQ(kSuccess, Append(table, {name}));
  }
  EXPECT_EQ("c;a;c;_;", Listing(table));
}

// Two blanks in a key field count as equal, where an SQL unique constraint would let several NULLs
// stand. The Note field is not in the key, so a different note does not make a record new, and the
// refused append must leave the stored note "one" as it was.
TEST_F(EngineTest, SameKeyGivesKeyExistsBlankEqualsBlank) {
  MakeTable("t", {{"A", "A5"}, {"B", "D"}, {"Note", "A5"}}, 2);
  TableHandle table = Open("t");
  EXPECT_EQ(kSuccess, Append(table, {"", "", "one"}));
  EXPECT_EQ(kKeyExists, Append(table, {"", "", "two"}));
  EXPECT_EQ(kSuccess, Append(table, {"x", "", "three"}));
  EXPECT_EQ(kKeyExists, Append(table, {"x", "", ""}));
  EXPECT_EQ(kSuccess, Append(table, {"x", "1", "four"}));
  EXPECT_EQ("_,_,one;x,_,three;x,1,four;", Listing(table));
}

TEST_F(EngineTest, AppendLeavesTheCurrentRecord) {
  MakeTable("t", {{"Key", "A5"}}, 1);
  TableHandle table = Open("t");
  ASSERT_EQ(kSuccess, Append(table, {"m"}));
  // The table was empty when it was opened, so it had no current record, and an append does not
  // supply one.
  EXPECT_EQ(Numbered("error ", kNoCurrentRecord), CurrentRecord(table));
  // With no current record the next one is the first.
  ASSERT_EQ(kSuccess, GotoNextRecord(table));
  // "a" sorts before "m", so this also shows that the current record is tied to its key and not to
  // its position.
  ASSERT_EQ(kSuccess, Append(table, {"a"}));
  EXPECT_EQ("m", CurrentRecord(table));
}

// Five records whose key order is Adams, Brown, Jones, Smith, Smithers. They are appended in
// another order, so that a search which went by the order of adding would give a different answer.
// Paris and Rome occur twice, and the amounts are all different.
class SearchTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    MakeTable("people", {{"Name", "A20"}, {"City", "A20"}, {"Amount", "N"}}, 1);
    table_ = Open("people");
    for (const auto& values :
         std::vector<std::vector<std::string>>{{"Adams", "Paris", "1"},
                                               {"Smithers", "Oslo", "4"},
                                               {"Jones", "Rome", "2"},
                                               {"Smith", "Paris", "3"},
                                               {"Brown", "Rome", "5"}}) {
      ASSERT_EQ(kSuccess, Append(table_, values));
    }
    ASSERT_EQ(kSuccess, OpenRecordBuffer(table_, &record_));
  }

  // Puts the term into the field and searches: "<result> <current record>".
  std::string Search(FieldHandle field, int mode, const std::string& term) {
    // Without this the record read or searched for last would still fill the other fields.
    EXPECT_EQ(kSuccess, EmptyRecordBuffer(record_));
    // One entry for each field of the table; the two that are not searched stay empty and so
    // blank.
    std::vector<std::string> values(3);
    values[field - 1] = term;
    EXPECT_EQ(kSuccess, PutValues(table_, record_, values));
    EngineResult result = SearchField(table_, record_, field, mode);
    // Shows both halves of the answer. A closest search without an exact match gives
    // kRecordNotFound and still moves, while a failed first or next search leaves the current
    // record alone, and only the record read back tells the two apart.
    return std::to_string(result) + " " + CurrentRecord(table_);
  }

  TableHandle table_ = 0;
  RecordHandle record_ = 0;
};

// For "Q" in the city field, the least value at or above it is Rome, and of the two Rome records
// Brown comes first in key order. For "Zurich" no value is high enough, so the search falls back
// to the greatest value, Rome again, and gives the same record. The amounts compare as numbers: -7
// leads to 1 and 10 to 5.
TEST_F(SearchTest, ModesFirstAndClosest) {
  struct Case {
    FieldHandle field;
    int mode;
    std::string term;
    std::string found;
  } cases[] = {
      {1, kSearchFirst, "Jones", "0 Jones,Rome,2"},
      {1, kSearchFirst, "Jon", "89 Adams,Paris,1"},  // Current unchanged.
      {1, kSearchClosest, "Smith", "0 Smith,Paris,3"},
      {1, kSearchClosest, "Smi", "89 Smith,Paris,3"},
      {1, kSearchClosest, "", "89 Adams,Paris,1"},
      {1, kSearchClosest, "Zed", "89 Smithers,Oslo,4"},  // Past the greatest.
      {2, kSearchFirst, "Rome", "0 Brown,Rome,5"},       // First in key order.
      {2, kSearchFirst, "Rom", "89 Adams,Paris,1"},
      {2, kSearchClosest, "P", "89 Adams,Paris,1"},
      {2, kSearchClosest, "Q", "89 Brown,Rome,5"},
      {2, kSearchClosest, "Zurich", "89 Brown,Rome,5"},
      {3, kSearchFirst, "3", "0 Smith,Paris,3"},
      {3, kSearchClosest, "-7", "89 Adams,Paris,1"},
      {3, kSearchClosest, "10", "89 Brown,Rome,5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    // Puts every case on Adams to begin with, so that a search which must not move can be
    // recognized by Adams still being current.
    ASSERT_EQ(kSuccess, GotoFirstRecord(table_));
    EXPECT_EQ(c.found, Search(c.field, c.mode, c.term));
  }
}

TEST_F(SearchTest, NextEqualRecordAfterTheCurrentOne) {
  EXPECT_EQ("0 Adams,Paris,1", Search(2, kSearchFirst, "Paris"));
  EXPECT_EQ("0 Smith,Paris,3", Search(2, kSearchNext, "Paris"));
  // Smith is the last Paris record. The search does not start again at Adams, and the current
  // record stays.
  EXPECT_EQ("89 Smith,Paris,3", Search(2, kSearchNext, "Paris"));
  // The key field: its values are unique.
  EXPECT_EQ("0 Smithers,Oslo,4", Search(1, kSearchNext, "Smithers"));
  // Smith exists but lies before the current Smithers, and a next search only looks forward.
  EXPECT_EQ("89 Smithers,Oslo,4", Search(1, kSearchNext, "Smith"));
}

// "Par" equals no stored city, so a next search for it would find nothing. The closest search gets
// to the first candidate, and the searches after it use that record's full value.
TEST_F(SearchTest, ListsEveryMatchOfAPrefixTheWaySeekwellDoes) {
  // The closest record to the prefix, then next searches with the record
  // just read in the buffer.
  ASSERT_EQ(kSuccess, PutAlpha(record_, 2, "Par"));
  // Not found means only that no city equals "Par"; the search has still moved to Adams in Paris,
  // the least value at or above it.
  EXPECT_EQ(kRecordNotFound, SearchField(table_, record_, 2, kSearchClosest));
  std::string listed;
  // Starts as success although the closest search did not give it, so that the record which that
  // search moved to is listed too.
  EngineResult result = kSuccess;
  while (result == kSuccess) {
    // Replaces "Par" in the buffer by the record's own "Paris", which the next search at the end
    // of the loop then looks for.
    ASSERT_EQ(kSuccess, GetRecord(table_, record_));
    listed += Rendered(table_, record_) + ";";
    result = SearchField(table_, record_, 2, kSearchNext);
  }
  EXPECT_EQ(kRecordNotFound, result);
  EXPECT_EQ("Adams,Paris,1;Smith,Paris,3;", listed);
}

// With City the first of two key fields, equal cities stand together in key order: Paris Adams,
// Paris Smith, Rome Brown, Rome Jones, Rome Zola. The next searches must follow that order and not
// the order of the appends, in which Jones comes before Brown.
TEST_F(EngineTest, NextSearchOnTheFirstOfSeveralKeyFields) {
  MakeTable("t", {{"City", "A10"}, {"Name", "A10"}}, 2);
  TableHandle table = Open("t");
  for (const auto& values :
       std::vector<std::vector<std::string>>{{"Rome", "Jones"},
                                             {"Paris", "Adams"},
                                             {"Rome", "Brown"},
                                             {"Paris", "Smith"},
                                             {"Rome", "Zola"}}) {
    ASSERT_EQ(kSuccess, Append(table, values));
  }
  RecordHandle record = 0;
  ASSERT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  ASSERT_EQ(kSuccess, PutAlpha(record, 1, "Rome"));
  // From Paris,Adams: the value lies ahead.
  EXPECT_EQ(kSuccess, SearchField(table, record, 1, kSearchNext));
  EXPECT_EQ("Rome,Brown", CurrentRecord(table));
  EXPECT_EQ(kSuccess, SearchField(table, record, 1, kSearchNext));
  EXPECT_EQ("Rome,Jones", CurrentRecord(table));
  EXPECT_EQ(kSuccess, SearchField(table, record, 1, kSearchNext));
  // Zola is the last record in Rome, so the run ends here and Zola stays current.
  EXPECT_EQ(kRecordNotFound, SearchField(table, record, 1, kSearchNext));
  EXPECT_EQ("Rome,Zola", CurrentRecord(table));
  // The value lies behind.
  ASSERT_EQ(kSuccess, PutAlpha(record, 1, "Paris"));
  // Paris sorts before the current record's Rome. Search sees this from the first key field and
  // gives kRecordNotFound without a query.
  EXPECT_EQ(kRecordNotFound, SearchField(table, record, 1, kSearchNext));
  EXPECT_EQ("Rome,Zola", CurrentRecord(table));
}

// Without a key, table order is the order of adding, and that decides which of several equal
// records comes first.
TEST_F(EngineTest, SearchesInATableWithoutKey) {
  MakeTable("t", {{"City", "A10"}, {"N", "S"}}, 0);
  TableHandle table = Open("t");
  for (const auto& values : std::vector<std::vector<std::string>>{
           {"Rome", "1"}, {"Oslo", "2"}, {"Rome", "3"}, {"Bonn", "4"}}) {
    ASSERT_EQ(kSuccess, Append(table, values));
  }
  RecordHandle record = 0;
  ASSERT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  ASSERT_EQ(kSuccess, PutAlpha(record, 1, "Rome"));
  EXPECT_EQ(kSuccess, SearchField(table, record, 1, kSearchFirst));
  EXPECT_EQ(kSuccess, SearchField(table, record, 1, kSearchNext));
  EXPECT_EQ("Rome,3", CurrentRecord(table));
  ASSERT_EQ(kSuccess, PutAlpha(record, 1, "P"));
  // The least city at or above "P" is Rome, held by the first and third records. The first one
  // added wins, although the search before this one had left the third current.
  EXPECT_EQ(kRecordNotFound, SearchField(table, record, 1, kSearchClosest));
  EXPECT_EQ("Rome,1", CurrentRecord(table));
  ASSERT_EQ(kSuccess, PutLong(record, 2, 9));
  // 9 is above every number in the field, so the record with the greatest, 4, becomes current.
  EXPECT_EQ(kRecordNotFound, SearchField(table, record, 2, kSearchClosest));
  EXPECT_EQ("Bonn,4", CurrentRecord(table));
}

TEST_F(EngineTest, EmptyTableHasNoCurrentRecordAndFindsNothing) {
  MakeTable("t", {{"Key", "A10"}}, 1);
  TableHandle table = Open("t");
  RecordHandle record = 0;
  ASSERT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  ASSERT_EQ(kSuccess, PutAlpha(record, 1, "x"));
  // Searches have one answer for an empty table in all three modes. The moves below tell it apart
  // as kTableEmpty, also for GotoNextRecord, which without a current record acts as a move to the
  // first.
  for (int mode : {kSearchFirst, kSearchNext, kSearchClosest}) {
    EXPECT_EQ(kRecordNotFound, SearchField(table, record, 1, mode));
  }
  EXPECT_EQ(kTableEmpty, GotoFirstRecord(table));
  EXPECT_EQ(kTableEmpty, GotoNextRecord(table));
  EXPECT_EQ(kNoCurrentRecord, GetRecord(table, record));
}

TEST_F(EngineTest, EndOfTableLeavesTheLastRecordCurrent) {
  MakeTable("t", {{"Key", "A10"}}, 1);
  TableHandle table = Open("t");
  ASSERT_EQ(kSuccess, Append(table, {"a"}));
  ASSERT_EQ(kSuccess, Append(table, {"b"}));
  ASSERT_EQ(kSuccess, GotoFirstRecord(table));
  ASSERT_EQ(kSuccess, GotoNextRecord(table));
  // A move past the end fails without giving up the current record, so callers can still read "b".
  EXPECT_EQ(kEndOfTable, GotoNextRecord(table));
  EXPECT_EQ("b", CurrentRecord(table));
}

// A walk and a search may each leave a query open to make the next step cheap. An append or
// another search in between must end it, or the next step would follow the old query and not the
// current record.
TEST_F(EngineTest, NextRecordFollowsTheCurrentOneAfterAppendsAndSearches) {
  MakeTable("t", {{"Key", "A5"}}, 1);
  TableHandle table = Open("t");
  for (const char* key : {"a", "c", "e"})
    ASSERT_EQ(kSuccess, Append(table, {key}));
  RecordHandle record = 0;
  ASSERT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  ASSERT_EQ(kSuccess, GotoFirstRecord(table));
  ASSERT_EQ(kSuccess, GotoNextRecord(table));
  // Added while the walk stands on "c". The next move must give "d" and not "e", which was the
  // following record before the append.
  ASSERT_EQ(kSuccess, Append(table, {"d"}));
  ASSERT_EQ(kSuccess, GotoNextRecord(table));
  EXPECT_EQ("d", CurrentRecord(table));
  ASSERT_EQ(kSuccess, PutAlpha(record, 1, "a"));
  ASSERT_EQ(kSuccess, SearchField(table, record, 1, kSearchFirst));
  // The search left the table on "a", so the next record is counted from there and not from "d",
  // where the walk had been.
  ASSERT_EQ(kSuccess, GotoNextRecord(table));
  EXPECT_EQ("c", CurrentRecord(table));
  ASSERT_EQ(kSuccess, GotoNextRecord(table));
  ASSERT_EQ(kSuccess, GotoNextRecord(table));
  EXPECT_EQ("e", CurrentRecord(table));
  EXPECT_EQ(kEndOfTable, GotoNextRecord(table));
}

// A text length is 1 to 255, written without a sign or leading zero, and type letters count only
// in upper case. Names have 1 to 25 characters and must differ in more than case. The last case
// repeats one name 256 times and still expects kInvalidFieldCount, so the count has to be checked
// before the names.
TEST_F(EngineTest, CreateTableRefusesBadDefinitionsAndMakesNothing) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> types;
    int count;
    EngineResult result;
  } cases[] = {
      {{"F"}, {"A0"}, 1, kInvalidFieldType},
      {{"F"}, {"A256"}, 1, kInvalidFieldType},
      {{"F"}, {"A"}, 1, kInvalidFieldType},
      {{"F"}, {"A010"}, 1, kInvalidFieldType},
      {{"F"}, {"A-5"}, 1, kInvalidFieldType},
      {{"F"}, {"a10"}, 1, kInvalidFieldType},
      {{"F"}, {"C"}, 1, kInvalidFieldType},
      {{"F"}, {"N "}, 1, kInvalidFieldType},
      {{"F"}, {""}, 1, kInvalidFieldType},
      {{""}, {"N"}, 1, kInvalidFieldName},
      {{std::string(26, 'x')}, {"N"}, 1, kInvalidFieldName},
      {{"Name", "NAME"}, {"A5", "N"}, 2, kDuplicateFieldName},
      {{"F"}, {"N"}, 2, kInvalidFieldCount},
      {{"F"}, {"N"}, -1, kInvalidFieldCount},
      {std::vector<std::string>(256, "F"), std::vector<std::string>(256, "N"),
       256, kInvalidFieldCount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.types.empty() ? "" : c.types[0]);
    EXPECT_EQ(c.result, CreateTable(Path("t"), c.count, c.names, c.types));
    // Holds for every refusal: the definition is checked before a file is left behind that would
    // block a later attempt with kTableExists.
    EXPECT_FALSE(std::filesystem::exists(Path("t.DB")));
  }
}

// Covers both ends of the text length and, with the 25 characters of the last name, the longest
// name allowed.
TEST_F(EngineTest, CreateTableAcceptsEveryTypeAndRefusesAnExistingTable) {
  std::vector<std::string> names, types;
  for (const char* type : {"A1", "A255", "N", "$", "S", "D"}) {
    names.push_back(std::string("F") + type);
    types.push_back(type);
  }
  names.push_back(std::string(25, 'x'));
  types.push_back("A9");
  ASSERT_EQ(kSuccess, CreateTable(Path("t"), 7, names, types));
  // The existing table is refused even though its definition is the same.
  EXPECT_EQ(kTableExists, CreateTable(Path("t"), 7, names, types));
  TableHandle table = Open("t");
  std::string listed;
  for (FieldHandle field = 1; field <= 7; ++field) {
    std::string name, type;
    EXPECT_EQ(kSuccess, GetFieldName(table, field, 26, &name));
    EXPECT_EQ(kSuccess, GetFieldType(table, field, 26, &type));
    listed += name + ":" + type + ";";
  }
  EXPECT_EQ(
      "FA1:A1;FA255:A255;FN:N;F$:$;FS:S;FD:D;" + std::string(25, 'x') + ":A9;",
      listed);
  std::string cut;
  // The size counts the end of the text, so 3 leaves room for two characters of "FA255". A get
  // cuts silently where a put would refuse.
  EXPECT_EQ(kSuccess, GetFieldName(table, 2, 3, &cut));
  EXPECT_EQ("FA", cut);
}

// S takes -32767 to 32767 and refuses -32768, though 16 bits could hold it. D takes 1 to 3652059,
// the last day of the year 9999, so a date written as the digits 19930124 is out of range.
TEST_F(EngineTest, PutsCheckTypeAndRangeAndNeverCut) {
  MakeTable("t",
            {{"Text", "A3"},
             {"Num", "N"},
             {"Cur", "$"},
             {"Short", "S"},
             {"Date", "D"}},
            0);
  TableHandle table = Open("t");
  // alpha chooses the call: PutAlpha with text, or PutLong with number. The other of the two is
  // ignored.
  struct Case {
    FieldHandle field;
    bool alpha;
    std::string text;
    int32_t number;
    EngineResult result;
  } cases[] = {
      {1, true, "abc", 0, kSuccess},
      {1, true, "abcd", 0, kTextTooLong},
      {1, false, "", 5, kTypeMismatch},
      {2, true, "5", 0, kTypeMismatch},
      {2, false, "", -2147483647 - 1, kSuccess},
      {3, true, "x", 0, kTypeMismatch},
      {3, false, "", 2147483647, kSuccess},
      {4, false, "", 32767, kSuccess},
      {4, false, "", -32767, kSuccess},
      {4, false, "", 32768, kValueOutOfRange},
      {4, false, "", -32768, kValueOutOfRange},
      {5, false, "", 1, kSuccess},
      {5, false, "", 3652059, kSuccess},
      {5, false, "", 0, kInvalidDate},
      {5, false, "", 3652060, kInvalidDate},
      {5, false, "", 19930124, kInvalidDate},
      {5, true, "1", 0, kTypeMismatch},
  };
  RecordHandle record = 0;
  ASSERT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  for (const Case& c : cases) {
    // Field and index in one number: 409 is the case at index 9, for field 4.
    SCOPED_TRACE(c.field * 100 + (&c - cases));
    ASSERT_EQ(kSuccess, EmptyRecordBuffer(record));
    // Refills all fields for each case, so that after a refusal the comparison below can show that
    // no field lost its value.
    ASSERT_EQ(kSuccess, PutValues(table, record, {"ab", "7", "7", "7", "7"}));
    EXPECT_EQ(c.result, c.alpha ? PutAlpha(record, c.field, c.text)
                                : PutLong(record, c.field, c.number));
    if (c.result != kSuccess) {
      EXPECT_EQ("ab,7,7,7,7", Rendered(table, record));  // Kept its value.
    }
  }
  // The empty text blanks a field of any type.
  for (FieldHandle field = 1; field <= 5; ++field) {
    EXPECT_EQ(kSuccess, PutAlpha(record, field, ""));
  }
  EXPECT_EQ("_,_,_,_,_", Rendered(table, record));
}

TEST_F(EngineTest, GetsReadTheirTypesAndBlankReadsAsEmptyOrZero) {
  MakeTable("t", {{"Text", "A3"}, {"Num", "N"}, {"Date", "D"}}, 0);
  TableHandle table = Open("t");
  RecordHandle record = 0;
  ASSERT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  // The variables start with values that no blank field gives, so a get that succeeds without
  // writing is noticed.
  std::string text = "stale";
  int32_t number = 9;
  EXPECT_EQ(kSuccess, GetAlpha(record, 1, 256, &text));
  EXPECT_EQ("", text);
  EXPECT_EQ(kSuccess, GetLong(record, 2, &number));
  EXPECT_EQ(0, number);
  EXPECT_EQ(kSuccess, GetDate(record, 3, &number));
  EXPECT_EQ(0, number);
  // GetAlpha reads only text fields, and GetDate refuses an N field even though it holds a number.
  EXPECT_EQ(kTypeMismatch, GetAlpha(record, 2, 256, &text));
  EXPECT_EQ(kTypeMismatch, GetLong(record, 1, &number));
  EXPECT_EQ(kTypeMismatch, GetDate(record, 2, &number));
  ASSERT_EQ(kSuccess, PutValues(table, record, {"abc", "-12", "727587"}));
  EXPECT_EQ(kSuccess, GetAlpha(record, 1, 3, &text));
  EXPECT_EQ("ab", text);
  EXPECT_EQ(kSuccess, GetDate(record, 3, &number));
  EXPECT_EQ(727587, number);
  // GetLong is wider than GetDate: it also reads a date field, as the plain day number.
  EXPECT_EQ(kSuccess, GetLong(record, 3, &number));
  EXPECT_EQ(727587, number);
}

TEST_F(EngineTest, GetLongTruncatesNumbersTowardZero) {
  MakeTable("t", {{"Num", "N"}}, 0);
  // Values with a fraction can only come from the file itself.
  EXPECT_EQ("", RawSql(Path("t.DB"),
                       "INSERT INTO records(c1) VALUES (2.9), (-2.9), "
                       "(2147483647.5), (2147483648.0), (-2147483649.0)"));
  TableHandle table = Open("t");
  RecordHandle record = 0;
  ASSERT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  std::string results;
  for (EngineResult moved = GotoFirstRecord(table); moved == kSuccess;
       moved = GotoNextRecord(table)) {
    ASSERT_EQ(kSuccess, GetRecord(table, record));
    // Starts at 1, so that the 0 expected with an error must have been written by GetLong.
    int32_t number = 1;
    EngineResult result = GetLong(record, 1, &number);
    results += std::to_string(result) + ":" + std::to_string(number) + ";";
  }
  // The range is checked after the fraction is dropped: 2147483647.5 becomes 2147483647 and fits,
  // while 2147483648.0 and -2147483649.0 are one too far on either side and give an error and 0.
  EXPECT_EQ("0:2;0:-2;0:2147483647;42:0;42:0;", results);
}

// Day 1 is January 1 of the year 1, in the Gregorian calendar carried back to that year. Year 1
// has 365 days, so year 2 starts with 366. March 1 of the year 100 shows that a century is no leap
// year, and 146097 is the number of days in 400 years.
TEST(EngineDates, EdgeDays) {
  struct Case {
    int16_t month, day, year;
    int32_t date;
  } cases[] = {
      {1, 1, 1, 1},          {12, 31, 1, 365},      {1, 1, 2, 366},
      {2, 29, 4, 1155},      {3, 1, 4, 1156},       {3, 1, 100, 36219},
      {12, 31, 400, 146097}, {3, 1, 1900, 693655},  {1, 1, 1970, 719163},
      {1, 24, 1993, 727587}, {2, 29, 2000, 730179}, {12, 31, 9999, 3652059},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    int32_t date = 0;
    EXPECT_EQ(kSuccess, EncodeDate(c.month, c.day, c.year, &date));
    EXPECT_EQ(c.date, date);
    int16_t month = 0, day = 0, year = 0;
    EXPECT_EQ(kSuccess, DecodeDate(c.date, &month, &day, &year));
    // Month and day are compared as one number, so that February 29 is 229 and a failure shows
    // both.
    EXPECT_EQ(c.month * 100 + c.day, month * 100 + day);
    EXPECT_EQ(c.year, year);
  }
}

// February 29 fails in 1900, which 100 divides and 400 does not. The rest step just outside the
// range of a day, a month or a year.
TEST(EngineDates, InvalidDatesGiveZero) {
  struct Case {
    int16_t month, day, year;
  } cases[] = {{2, 29, 1900}, {2, 30, 2000}, {4, 31, 2000},
               {13, 1, 2000}, {0, 1, 2000},  {1, 0, 2000},
               {1, 1, 0},     {1, 1, 10000}, {1, 1, -1}};
  for (const Case& c : cases) {
    // Not 0 to begin with, so that the check below proves the output was cleared.
    int32_t date = 5;
    EXPECT_EQ(kInvalidDate, EncodeDate(c.month, c.day, c.year, &date));
    EXPECT_EQ(0, date);
  }
  // The last one is the day after December 31 of 9999.
  for (int32_t date : {0, -1, 3652060}) {
    int16_t month = 1, day = 1, year = 1;
    EXPECT_EQ(kInvalidDate, DecodeDate(date, &month, &day, &year));
    // All three outputs start at 1, so a sum of 0 shows that they were reset.
    EXPECT_EQ(0, month + day + year);
  }
}

// Counts the valid days alongside the encoder: each one must get the number after the day before
// it, with no gap or repeat at the end of a month or year.
TEST(EngineDates, EveryDayRoundTrips) {
  int32_t expected = 1;
  for (int16_t year = 1; year <= 9999; ++year) {
    for (int16_t month = 1; month <= 12; ++month) {
      for (int16_t day = 1; day <= 31; ++day) {
        int32_t date = 0;
        // Every month is tried up to day 31, and the days it lacks are skipped without raising
        // expected. A real day wrongly refused would be skipped too, but then the next day's
        // number is one more than expected and fails.
        if (EncodeDate(month, day, year, &date) != kSuccess) continue;
        ASSERT_EQ(expected, date);
        int16_t m = 0, d = 0, y = 0;
        ASSERT_EQ(kSuccess, DecodeDate(date, &m, &d, &y));
        ASSERT_EQ(year * 10000 + month * 100 + day, y * 10000 + m * 100 + d);
        ++expected;
      }
    }
  }
  // One past the last day, as expected is raised after each valid date. This also catches days
  // missing at the very end, which no later date would reveal.
  EXPECT_EQ(3652060, expected);
}

// Only the letters A to Z are folded. In the third name "RGER" matches "rger", but the letter
// before it must agree byte for byte, so its lower-case form (0xa4 for 0x84) is another name. A
// trailing space or a mere prefix does not match either.
TEST_F(EngineTest, FieldNamesMatchIgnoringAsciiCase) {
  MakeTable("t", {{"Name", "A5"}, {"City-2", "A5"}, {"\xc3\x84rger", "N"}}, 0);
  TableHandle table = Open("t");
  struct Case {
    std::string name;
    EngineResult result;
    FieldHandle field;
  } cases[] = {
      {"Name", kSuccess, 1},         {"NAME", kSuccess, 1},
      {"name", kSuccess, 1},         {"city-2", kSuccess, 2},
      {"\xc3\x84RGER", kSuccess, 3}, {"\xc3\xa4rger", kNoSuchField, 0},
      {"Nam", kNoSuchField, 0},      {"Name ", kNoSuchField, 0},
      {"", kNoSuchField, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at 9, so that the 0 expected for an unknown name must have been written by the call.
    FieldHandle field = 9;
    EXPECT_EQ(c.result, FindFieldHandle(table, c.name, &field));
    EXPECT_EQ(c.field, field);
  }
}

// The two tables have the same definition, so only the handles can tell their record buffers
// apart.
TEST_F(EngineTest, InvalidHandlesAreRefused) {
  MakeTable("t", {{"Key", "A5"}}, 1);
  MakeTable("u", {{"Key", "A5"}}, 1);
  TableHandle table = Open("t");
  TableHandle other = Open("u");
  RecordHandle record = 0, others = 0;
  ASSERT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  ASSERT_EQ(kSuccess, OpenRecordBuffer(other, &others));
  // A buffer that is open and valid, but belongs to the other table, is refused like one that does
  // not exist.
  EXPECT_EQ(kInvalidRecordHandle, AppendRecord(table, others));
  EXPECT_EQ(kInvalidRecordHandle, GetRecord(table, others));
  EXPECT_EQ(kInvalidRecordHandle, SearchField(table, others, 1, 0));
  // The table has one field, so these are the numbers just below and just above the valid handle
  // 1.
  for (FieldHandle field : {0, 2}) {
    EXPECT_EQ(kInvalidFieldHandle, PutAlpha(record, field, "x"));
    EXPECT_EQ(kInvalidFieldHandle, PutLong(record, field, 1));
    EXPECT_EQ(kInvalidFieldHandle, SearchField(table, record, field, 0));
    std::string text;
    EXPECT_EQ(kInvalidFieldHandle, GetFieldName(table, field, 26, &text));
  }
  EXPECT_EQ(kInvalidSearchMode, SearchField(table, record, 1, 3));
  EXPECT_EQ(kInvalidSearchMode, SearchField(table, record, 1, -1));

  // Closing the table also closes its record buffers, so the buffer's handle turns invalid with
  // the table's. The buffer of the other table must go on working.
  ASSERT_EQ(kSuccess, CloseTable(table));
  // Stale handles, and ones never given out.
  for (TableHandle stale : {table, TableHandle{0}, TableHandle{54321}}) {
    EXPECT_EQ(kInvalidTableHandle, CloseTable(stale));
    EXPECT_EQ(kInvalidTableHandle, GotoFirstRecord(stale));
    EXPECT_EQ(kInvalidTableHandle, AppendRecord(stale, record));
    int16_t count = 7;
    EXPECT_EQ(kInvalidTableHandle, CountFields(stale, &count));
    // Outputs are cleared on failure, here from 7, so a caller that ignores the result does not
    // loop over fields that are not there.
    EXPECT_EQ(0, count);
  }
  EXPECT_EQ(kInvalidRecordHandle, PutAlpha(record, 1, "x"));
  EXPECT_EQ(kInvalidRecordHandle, EmptyRecordBuffer(RecordHandle{0}));
  EXPECT_EQ(kSuccess, PutAlpha(others, 1, "x"));
  // A new table does not take the closed one's handle.
  EXPECT_NE(table, Open("t"));
}

// Handles are 16 bits wide and 0 is never given out, which leaves 65535.
TEST_F(EngineTest, HandlesRunOutOnlyWhenEveryOneIsTaken) {
  MakeTable("t", {{"Key", "A5"}}, 1);
  TableHandle table = Open("t");
  RecordHandle record = 0;
  int opened = 0;
  while (OpenRecordBuffer(table, &record) == kSuccess) ++opened;
  EXPECT_EQ(0xffff, opened);
  EXPECT_EQ(kTooManyRecordBuffers, OpenRecordBuffer(table, &record));
  // The last successful call had put a handle here, so the failed one must have cleared it.
  EXPECT_EQ(0, record);
  ASSERT_EQ(kSuccess, CloseTable(table));
  // Closing the table freed its buffers' handles for others.
  table = Open("t");
  // The numbers have wrapped around by now, so this handle is one that a closed buffer held
  // before.
  EXPECT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  EXPECT_EQ(kSuccess, PutAlpha(record, 1, "x"));
}

TEST_F(EngineTest, EngineMustBeStarted) {
  MakeTable("t", {{"Key", "A5"}}, 1);
  // SetUp has already started the engine; a second start is refused and leaves it running.
  EXPECT_EQ(kEngineAlreadyStarted, InitEngine());
  ASSERT_EQ(kSuccess, ExitEngine());
  EXPECT_EQ(kEngineNotStarted, ExitEngine());
  // Holds 9, as exists below holds true, so that the cleared outputs are seen to be written by the
  // refused calls.
  TableHandle table = 9;
  EXPECT_EQ(kEngineNotStarted, OpenTable(Path("t"), &table, 0, true));
  EXPECT_EQ(0, table);
  bool exists = true;
  EXPECT_EQ(kEngineNotStarted, TableExists(Path("t"), &exists));
  EXPECT_FALSE(exists);
  // The engine can be started again after it has ended.
  EXPECT_EQ(kSuccess, InitEngine());
}

TEST_F(EngineTest, FilesThatAreNotTablesFailToOpen) {
  auto write = [this](const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name + ".DB"), std::ios::binary) << bytes;
  };
  write("text", "hello, this is not a table\r\n");
  // SQLite takes an empty file for a new, empty database, so opening it as a database does not
  // fail; the engine has to notice that the table's own contents are absent.
  write("empty", "");
  // A sound SQLite database that this engine did not make.
  ASSERT_EQ("", RawSql(Path("other.DB"), "CREATE TABLE x(a)"));
  // The last three start as good tables and are then changed in one respect each: the format
  // version, a field type in the catalogue, and the name of the column that holds the first field.
  MakeTable("version", {{"Key", "A5"}}, 1);
  ASSERT_EQ("", RawSql(Path("version.DB"),
                       "UPDATE catalogue_header SET format_version=2"));
  MakeTable("type", {{"Key", "A5"}}, 1);
  ASSERT_EQ("", RawSql(Path("type.DB"), "UPDATE catalogue SET type='X'"));
  MakeTable("columns", {{"Key", "A5"}}, 1);
  ASSERT_EQ("",
            RawSql(Path("columns.DB"), "ALTER TABLE records RENAME c1 TO d"));
  for (const char* name :
       {"text", "empty", "other", "version", "type", "columns"}) {
    SCOPED_TRACE(name);
    TableHandle table = 7;
    EXPECT_EQ(kNotATable, OpenTable(Path(name), &table, 0, true));
    EXPECT_EQ(0, table);
  }
  // The failed open must not have written to a file that belongs to something else.
  std::ifstream text(Path("text.DB"), std::ios::binary);
  EXPECT_EQ("hello, this is not a table\r\n",
            std::string(std::istreambuf_iterator<char>(text), {}));
  TableHandle table = 0;
  // A file that is absent has its own code, apart from one that is there but no table.
  EXPECT_EQ(kTableNotFound, OpenTable(Path("missing"), &table, 0, true));
}

TEST_F(EngineTest, TableExistsLooksForTheDbFile) {
  bool exists = true;
  EXPECT_EQ(kSuccess, TableExists(Path("t"), &exists));
  EXPECT_FALSE(exists);
  MakeTable("t", {{"Key", "A5"}}, 1);
  EXPECT_EQ(kSuccess, TableExists(Path("t"), &exists));
  EXPECT_TRUE(exists);
  EXPECT_TRUE(std::filesystem::exists(Path("t.DB")));
  // Table names are file names, so case counts here, provided the file system under /tmp tells
  // "T.DB" from "t.DB".
  EXPECT_EQ(kSuccess, TableExists(Path("T"), &exists));
  EXPECT_FALSE(exists);
}

TEST_F(EngineTest, AddPrimaryKeyRefusals) {
  MakeTable("t", {{"A", "A5"}, {"B", "N"}}, 0);
  const FieldHandle handles[] = {1, 2, 3};
  // A key must consist of the first fields in their order, so handles 2 and 1 are refused although
  // both exist.
  const FieldHandle wrong[] = {2, 1};
  EXPECT_EQ(kInvalidKeyMode, AddPrimaryKey(Path("t"), 1, handles, 1));
  // The table has two fields, so a key of three is too long even with three handles supplied.
  EXPECT_EQ(kInvalidKeyCount, AddPrimaryKey(Path("t"), 3, handles, 0));
  EXPECT_EQ(kInvalidKeyCount, AddPrimaryKey(Path("t"), -1, handles, 0));
  EXPECT_EQ(kInvalidFieldHandle, AddPrimaryKey(Path("t"), 2, wrong, 0));
  EXPECT_EQ(kTableNotFound, AddPrimaryKey(Path("none"), 1, handles, 0));
  TableHandle table = Open("t");
  // Refused while the table is open in this process, before its contents matter; the same call
  // after the close below fails for another reason, the records.
  EXPECT_EQ(kTableIsOpen, AddPrimaryKey(Path("t"), 1, handles, 0));
  ASSERT_EQ(kSuccess, Append(table, {"b", "1"}));
  ASSERT_EQ(kSuccess, Append(table, {"a", "1"}));
  ASSERT_EQ(kSuccess, CloseTable(table));
  EXPECT_EQ(kTableNotEmpty, AddPrimaryKey(Path("t"), 1, handles, 0));
  // The refused calls changed nothing: the records are still listed as added, where a key on the
  // first field would have put "a" first.
  EXPECT_EQ("b,1;a,1;", Listing(Open("t")));
}

TEST_F(EngineTest, RemoveTableRemovesTheFileAndItsSideFiles) {
  MakeTable("t", {{"Key", "A5"}}, 1);
  TableHandle table = Open("t");
  EXPECT_EQ(kTableIsOpen, RemoveTable(Path("t")));
  ASSERT_EQ(kSuccess, CloseTable(table));
  EXPECT_EQ(kSuccess, RemoveTable(Path("t")));
  // The directory held only this table, so being empty proves that SQLite's -wal and -shm files
  // are gone along with the .DB file.
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  EXPECT_EQ(kTableNotFound, RemoveTable(Path("t")));
}

// A log left beside a new table of the same name could bring back records of the old one. The
// child is killed because a proper close would fold the log into the table and delete it.
TEST_F(EngineTest, NewTableTakesNothingFromAStaleWal) {
  MakeTable("t", {{"Key", "A5"}}, 1);
  EXPECT_EQ(128 + SIGKILL, RunChild([this] {
              TableHandle table = 0;
              if (OpenTable(Path("t"), &table, 0, false) != kSuccess ||
                  Append(table, {"old"}) != kSuccess ||
                  SaveTable(table) != kSuccess) {
                return 1;
              }
              kill(getpid(), SIGKILL);  // The record is in the WAL only.
              return 2;
            }));
  // Set aside under another name first, because RemoveTable deletes the log together with the
  // table.
  std::filesystem::copy_file(Path("t.DB-wal"), Path("stale"));
  ASSERT_EQ(kSuccess, RemoveTable(Path("t")));
  // The old log now waits where SQLite looks for the log of t.DB, before the new file is made. If
  // creating the table did not get rid of it, "old" could show up in the listing.
  std::filesystem::rename(Path("stale"), Path("t.DB-wal"));
  MakeTable("t", {{"Key", "A5"}}, 1);
  EXPECT_EQ("", Listing(Open("t")));
}

// Each record renders as the empty text, so the listing is one ";" for each. Both appends succeed
// because a table without a key has no duplicates.
TEST_F(EngineTest, ZeroFieldTable) {
  ASSERT_EQ(kSuccess, CreateTable(Path("t"), 0, {}, {}));
  ASSERT_EQ(kSuccess, AddPrimaryKey(Path("t"), 0, {}, 0));
  TableHandle table = Open("t");
  EXPECT_EQ(kSuccess, Append(table, {}));
  EXPECT_EQ(kSuccess, Append(table, {}));
  EXPECT_EQ(";;", Listing(table));
}

// The child leaves through _exit with the table open, so nothing is left to a close: the record
// must have been saved by the append itself.
TEST_F(EngineTest, RecordsPersistAcrossProcesses) {
  MakeTable("t", {{"Name", "A10"}, {"Day", "D"}}, 1);
  EXPECT_EQ(0, RunChild([this] {
              TableHandle table = 0;
              if (OpenTable(Path("t"), &table, 0, true) != kSuccess) return 1;
              if (Append(table, {"child", "727587"}) != kSuccess) return 2;
              return 0;  // Not even closed: every change is saved at once.
            }));
  EXPECT_EQ("child,727587;", Listing(Open("t")));
}

// The child never saves or closes the table. ExitEngine alone must commit the gathered records, or
// the listing would be empty.
TEST_F(EngineTest, GatheredChangesAreSavedByExitEngine) {
  MakeTable("t", {{"Name", "A10"}}, 1);
  EXPECT_EQ(0, RunChild([this] {
              TableHandle table = 0;
              if (OpenTable(Path("t"), &table, 0, false) != kSuccess) return 1;
              for (const char* name : {"c", "a", "b"}) {
                if (Append(table, {name}) != kSuccess) return 2;
              }
              return ExitEngine() == kSuccess ? 0 : 3;
            }));
  EXPECT_EQ("a;b;c;", Listing(Open("t")));
}

// One record is saved and 20000 more are gathered in the next transaction when the kill comes.
// That transaction has to vanish as a whole, without harm to the saved record or the file.
TEST_F(EngineTest, KilledBeforeSaveLosesOnlyUnsavedChanges) {
  MakeTable("t", {{"Name", "A10"}, {"Fill", "A255"}}, 1);
  EXPECT_EQ(
      128 + SIGKILL, RunChild([this] {
        TableHandle table = 0;
        if (OpenTable(Path("t"), &table, 0, false) != kSuccess) return 1;
        if (Append(table, {"saved", "x"}) != kSuccess) return 2;
        if (SaveTable(table) != kSuccess) return 3;
        // One buffer for the whole loop; the Append helper would open another for each record.
        RecordHandle record = 0;
        if (OpenRecordBuffer(table, &record) != kSuccess) return 4;
        for (int i = 0; i < 20000; ++i) {
          if (PutValues(table, record, {Numbered("n", i), ""}) != kSuccess ||
              AppendRecord(table, record) != kSuccess) {
            return 5;
          }
        }
        kill(getpid(), SIGKILL);
        return 6;
      }));
  EXPECT_EQ("ok;", RawSql(Path("t.DB"), "PRAGMA integrity_check"));
  // Opened for gathering, to show that the file left by the kill can also be written and saved
  // again, not only read.
  TableHandle table = Open("t", false);
  EXPECT_EQ("saved,x;", Listing(table));
  EXPECT_EQ(kSuccess, Append(table, {"more", ""}));
  EXPECT_EQ(kSuccess, CloseTable(table));
  EXPECT_EQ("more,_;saved,x;", Listing(Open("t")));
}

TEST_F(EngineTest, SaveTableCommitsAndGoesOnGathering) {
  MakeTable("t", {{"Name", "A10"}}, 1);
  // Two handles on one table in the same process: the writer gathers, and the reader opened below
  // must see saved records only.
  TableHandle writer = Open("t", false);
  ASSERT_EQ(kSuccess, Append(writer, {"a"}));
  ASSERT_EQ(kSuccess, Append(writer, {"b"}));
  EXPECT_EQ(kSuccess, SaveTable(writer));
  // Goes into the transaction that SaveTable began, so the reader must not list it until the
  // second save.
  ASSERT_EQ(kSuccess, Append(writer, {"c"}));
  TableHandle reader = Open("t");
  EXPECT_EQ("a;b;", Listing(reader));
  EXPECT_EQ(kSuccess, SaveTable(writer));
  EXPECT_EQ("a;b;c;", Listing(reader));
  EXPECT_EQ(kSuccess, SaveTable(reader));  // Nothing gathered there.
}

// Two pipes: the child tells the parent when it is gathering, the parent
// tells the child when it has read.
TEST_F(EngineTest, ReadersSeeTheTableAsItWasDuringAGatheredImport) {
  MakeTable("t", {{"Name", "A10"}, {"Fill", "A255"}}, 1);
  {
    // Closed again within this block, because the fork below must not hand an open SQLite
    // connection to the child.
    TableHandle table = Open("t");
    ASSERT_EQ(kSuccess, Append(table, {"before", ""}));
    ASSERT_EQ(kSuccess, CloseTable(table));
  }
  int gathering[2], done[2];
  ASSERT_EQ(0, pipe(gathering));
  ASSERT_EQ(0, pipe(done));
  pid_t pid = fork();
  if (pid == 0) {
    TableHandle table = 0;
    // One buffer for all 400000 records, far more than there are handles for buffers.
    RecordHandle record = 0;
    bool ok = OpenTable(Path("t"), &table, 0, false) == kSuccess &&
              OpenRecordBuffer(table, &record) == kSuccess;
    // Enough to spill over the page cache into the table's files.
    for (int i = 0; ok && i < 400000; ++i) {
      ok = PutValues(table, record,
                     {Numbered("n", i), std::string(200, 'f')}) == kSuccess &&
           AppendRecord(table, record) == kSuccess;
    }
    // The child reports even when it failed, so that the parent's read returns and the failure
    // shows as 'n' instead of a hang.
    char byte = ok ? 'y' : 'n';
    // Waits with the transaction still open until the parent has read the table. Only then does
    // ExitEngine save the import.
    ok = write(gathering[1], &byte, 1) == 1 && read(done[0], &byte, 1) == 1;
    _exit(ok && ExitEngine() == kSuccess ? 0 : 1);
  }
  char byte = 0;
  // Blocks until the child has gathered every record, so the listing below is sure to fall within
  // the import.
  ASSERT_EQ(1, read(gathering[0], &byte, 1));
  EXPECT_EQ('y', byte);
  TableHandle table = Open("t");
  EXPECT_EQ("before,_;", Listing(table));
  // The reader is gone before the child gets its signal to save.
  ASSERT_EQ(kSuccess, CloseTable(table));
  ASSERT_EQ(1, write(done[1], &byte, 1));
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  TableHandle after = Open("t");
  RecordHandle record = 0;
  ASSERT_EQ(kSuccess, OpenRecordBuffer(after, &record));
  // The last record added. Since the import is one transaction, finding it shows that the child's
  // save took effect.
  ASSERT_EQ(kSuccess, PutAlpha(record, 1, "n399999"));
  EXPECT_EQ(kSuccess, SearchField(after, record, 1, kSearchFirst));
  for (int fd : {gathering[0], gathering[1], done[0], done[1]}) close(fd);
}

// The Gopher server runs searches as nobody, who may read the table but
// not write in its directory.
TEST_F(EngineTest, ReaderWithoutWritePermissionReadsDuringAnImport) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
  // mkdtemp makes the directory for its owner alone. With 0755 another user can enter and read it
  // but not create files there, which is the case under test.
  ASSERT_EQ(0, chmod(dir_.c_str(), 0755));
  MakeTable("t", {{"Name", "A10"}}, 1);
  {
    TableHandle table = Open("t");
    ASSERT_EQ(kSuccess, Append(table, {"before"}));
    ASSERT_EQ(kSuccess, CloseTable(table));
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    // Covers whatever files the closed table left in the directory, so that nobody can read each
    // of them and write none.
    ASSERT_EQ(0, chmod(entry.path().c_str(), 0644));
  }
  int start[2], answer[2];
  ASSERT_EQ(0, pipe(start));
  ASSERT_EQ(0, pipe(answer));
  auto read_as_nobody = [&] {
    char byte = 0;
    // The group goes first: once the user is no longer root, the process may not change its group.
    if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
    // One byte asks for one reading. The loop ends when the parent closes its end of the pipe and
    // read gives 0.
    while (read(start[0], &byte, 1) == 1) {
      TableHandle table = 0;
      EngineResult result = OpenTable(Path("t"), &table, 0, true);
      std::string listing =
          result == kSuccess ? Listing(table) : std::to_string(result);
      // After a failed open the handle is 0 and this close fails too; the listing already holds
      // the error, so the result is dropped.
      static_cast<void>(CloseTable(table));
      byte = listing == "before;" ? 'y' : 'n';
      if (write(answer[1], &byte, 1) != 1) return 11;
    }
    return 0;
  };
  pid_t pid = fork();
  if (pid == 0) {
    // The child holds copies of both ends of each pipe. If it kept this one, its own read would
    // never see the end of the pipe, and the loop would not finish.
    close(start[1]);
    close(answer[0]);
    _exit(read_as_nobody());
  }
  close(start[0]);
  close(answer[1]);
  char byte = 'x';
  ASSERT_EQ(1, write(start[1], &byte, 1));
  ASSERT_EQ(1, read(answer[0], &byte, 1));
  EXPECT_EQ('y', byte) << "at rest";
  // Opened after the fork, so the child shares none of its connection. The records added next stay
  // in an open transaction, and the reader must still list "before" alone.
  TableHandle writer = Open("t", false);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(kSuccess, Append(writer, {Numbered("n", i)}));
  }
  ASSERT_EQ(1, write(start[1], &byte, 1));
  ASSERT_EQ(1, read(answer[0], &byte, 1));
  EXPECT_EQ('y', byte) << "during an import";
  // Ends the child's loop, so that it returns 0 and the wait below comes back.
  close(start[1]);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Saves the 1000 gathered records; the writer was held open until the reader had finished.
  EXPECT_EQ(kSuccess, CloseTable(writer));
  close(answer[0]);
}

TEST(EngineErrorText, EveryCodeHasAShortLowerCaseText) {
  // Kept by hand: a code is covered by the checks below only once it is listed here.
  const EngineResult codes[] = {kSuccess,
                                kEngineNotStarted,
                                kEngineAlreadyStarted,
                                kDiskError,
                                kTableBusy,
                                kOutOfMemory,
                                kTableNotFound,
                                kTableExists,
                                kNotATable,
                                kTooManyOpenTables,
                                kTableIsOpen,
                                kInvalidTableHandle,
                                kInvalidRecordHandle,
                                kInvalidFieldHandle,
                                kNoSuchField,
                                kTooManyRecordBuffers,
                                kInvalidFieldType,
                                kInvalidFieldName,
                                kDuplicateFieldName,
                                kInvalidFieldCount,
                                kInvalidKeyCount,
                                kInvalidKeyMode,
                                kTableNotEmpty,
                                kTypeMismatch,
                                kTextTooLong,
                                kValueOutOfRange,
                                kInvalidDate,
                                kInvalidSearchMode,
                                kRecordNotFound,
                                kKeyExists,
                                kEndOfTable,
                                kTableEmpty,
                                kNoCurrentRecord,
                                kInternalError};
  std::vector<std::string> seen;
  for (EngineResult code : codes) {
    std::string text = ErrorText(code);
    SCOPED_TRACE(code);
    // The fallback text would mean that a listed code has no text of its own.
    EXPECT_NE("unknown error", text);
    EXPECT_FALSE(text.empty());
    EXPECT_LE(text.size(), 40u);
    for (char c : text)
      EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c)));
    // No two codes may share a text, or a message could not be traced back to its code.
    EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), text));
    seen.push_back(text);
  }
  EXPECT_EQ("record not found", ErrorText(kRecordNotFound));
  EXPECT_EQ("key exists", ErrorText(kKeyExists));
  // Neither 77 nor -1 is a result code, and both must give the fallback text.
  EXPECT_EQ("unknown error", ErrorText(77));
  EXPECT_EQ("unknown error", ErrorText(-1));
}

TEST(EngineLoad, StartsSqlite) {
  std::string error_text = "unchanged";
  EXPECT_TRUE(LoadEngine(&error_text));
  // The text is for failures only; a successful load leaves the caller's string alone.
  EXPECT_EQ("unchanged", error_text);
}

}  // namespace
}  // namespace gophertab
