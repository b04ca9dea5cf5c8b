/*
 * Tests the engine through its public calls: handles, starting and stopping, files that are
 * refused, operations on whole tables, the import token and the error texts. Most tests make a
 * table in the fixture's directory, open it for a handle, add records with Append and read them
 * back as one string with Listing. Operations that replace or remove a table's file need it closed
 * first, so the order of opens and closes matters. Out parameters often start with a wrong value,
 * to show that a failing call resets them. The tests at the end, on texts and loading, use no
 * fixture.
 */
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/engine/engine_test_util.h"
#include "gtest/gtest.h"

namespace gophertab::engine_test {
namespace {

TEST_F(EngineTest, InvalidHandlesAreRefused) {
  MakeTable("t", {{"Key", "A5"}}, 1);
  MakeTable("u", {{"Key", "A5"}}, 1);
  TableHandle table = Open("t");
  TableHandle other = Open("u");
  RecordHandle record = 0, others = 0;
  ASSERT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  ASSERT_EQ(kSuccess, OpenRecordBuffer(other, &others));
  // The buffer is open but belongs to u, so pairing it with t must fail as if its handle were
  // invalid.
  EXPECT_EQ(kInvalidRecordHandle, AppendRecord(table, others));
  EXPECT_EQ(kInvalidRecordHandle, GetRecord(table, others));
  EXPECT_EQ(kInvalidRecordHandle, SearchField(table, others, 1, 0));
  // The table has one field, so these are the nearest numbers outside the range on either side.
  for (FieldHandle field : {0, 2}) {
    EXPECT_EQ(kInvalidFieldHandle, PutAlpha(record, field, "x"));
    EXPECT_EQ(kInvalidFieldHandle, PutLong(record, field, 1));
    EXPECT_EQ(kInvalidFieldHandle, SearchField(table, record, field, 0));
    std::string text;
    EXPECT_EQ(kInvalidFieldHandle, GetFieldName(table, field, 26, &text));
  }
  // The handles and the field are good here, which leaves the mode as the only thing to refuse.
  EXPECT_EQ(kInvalidSearchMode, SearchField(table, record, 1, 3));
  EXPECT_EQ(kInvalidSearchMode, SearchField(table, record, 1, -1));

  // Closes the table's record buffers with it, which the checks on record and others below rely
  // on.
  ASSERT_EQ(kSuccess, CloseTable(table));
  // Stale handles, and ones never given out.
  for (TableHandle stale : {table, TableHandle{0}, TableHandle{54321}}) {
    EXPECT_EQ(kInvalidTableHandle, CloseTable(stale));
    EXPECT_EQ(kInvalidTableHandle, GotoFirstRecord(stale));
    // The record handle is stale as well, but the table is looked up first and its code is the one
    // returned.
    EXPECT_EQ(kInvalidTableHandle, AppendRecord(stale, record));
    // Any value but 0 would do: the failing call has to clear it.
    int16_t count = 7;
    EXPECT_EQ(kInvalidTableHandle, CountFields(stale, &count));
    EXPECT_EQ(0, count);
  }
  EXPECT_EQ(kInvalidRecordHandle, PutAlpha(record, 1, "x"));
  EXPECT_EQ(kInvalidRecordHandle, EmptyRecordBuffer(RecordHandle{0}));
  // This buffer's own table is still open, so closing the other one must not touch it.
  EXPECT_EQ(kSuccess, PutAlpha(others, 1, "x"));
  // A new table does not take the closed one's handle.
  EXPECT_NE(table, Open("t"));
}

// Takes every record buffer handle there is, to reach the one case in which HandleTable::Add gives
// up.
TEST_F(EngineTest, HandlesRunOutOnlyWhenEveryOneIsTaken) {
  MakeTable("t", {{"Key", "A5"}}, 1);
  TableHandle table = Open("t");
  RecordHandle record = 0;
  int opened = 0;
  while (OpenRecordBuffer(table, &record) == kSuccess) ++opened;
  // Handles run from 1 to 65535, as 0 stands for no handle, so the 65536th call is the one that
  // ends the loop.
  EXPECT_EQ(0xffff, opened);
  // The loop only saw that a call failed; this one shows the code.
  EXPECT_EQ(kTooManyRecordBuffers, OpenRecordBuffer(table, &record));
  EXPECT_EQ(0, record);
  ASSERT_EQ(kSuccess, CloseTable(table));
  // Closing the table freed its buffers' handles for others.
  table = Open("t");
  // The search for a free slot goes round all the numbers, so it finds the freed ones wherever it
  // last stopped.
  EXPECT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  EXPECT_EQ(kSuccess, PutAlpha(record, 1, "x"));
}

// The fixture has already started the engine, so the test begins with a second start, then stops
// it to see the calls refused.
TEST_F(EngineTest, EngineMustBeStarted) {
  MakeTable("t", {{"Key", "A5"}}, 1);
  EXPECT_EQ(kEngineAlreadyStarted, InitEngine());
  ASSERT_EQ(kSuccess, ExitEngine());
  EXPECT_EQ(kEngineNotStarted, ExitEngine());
  TableHandle table = 9;
  EXPECT_EQ(kEngineNotStarted, OpenTable(Path("t"), &table, 0, true));
  EXPECT_EQ(0, table);
  // TableExists sets this to false before it looks at whether the engine runs.
  bool exists = true;
  EXPECT_EQ(kEngineNotStarted, TableExists(Path("t"), &exists));
  EXPECT_FALSE(exists);
  // An engine that was stopped can be started again, and the test leaves it running as it found
  // it.
  EXPECT_EQ(kSuccess, InitEngine());
}

// Each file fails in its own way: two are no database at all, one is a database without the
// engine's tables, and three are sound tables with a single thing altered.
TEST_F(EngineTest, FilesThatAreNotTablesFailToOpen) {
  auto write = [this](const std::string& name, const std::string& bytes) {
    // Binary mode keeps the bytes as given, so that the comparison at the end of the test is
    // exact.
    std::ofstream(Path(name + ".DB"), std::ios::binary) << bytes;
  };
  write("text", "hello, this is not a table\r\n");
  write("empty", "");
  ASSERT_EQ("", RawSql(Path("other.DB"), "CREATE TABLE x(a)"));
  MakeTable("version", {{"Key", "A5"}}, 1);
  ASSERT_EQ("", RawSql(Path("version.DB"),
                       "UPDATE catalogue_header SET format_version=2"));
  MakeTable("type", {{"Key", "A5"}}, 1);
  ASSERT_EQ("", RawSql(Path("type.DB"), "UPDATE catalogue SET type='X'"));
  // Here the catalogue is left alone and the column of the records table changes, so the two no
  // longer agree.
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
  std::ifstream text(Path("text.DB"), std::ios::binary);
  // Refusing a file must leave it as it was, since it may be somebody's document.
  EXPECT_EQ("hello, this is not a table\r\n",
            std::string(std::istreambuf_iterator<char>(text), {}));
  TableHandle table = 0;
  // No file at all has a code of its own, apart from a file that is not a table.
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
  // The name is used as given and looks for T.DB, so this holds only on a file system that tells
  // upper from lower case.
  EXPECT_EQ(kSuccess, TableExists(Path("T"), &exists));
  EXPECT_FALSE(exists);
}

// The arguments are checked before the file is looked for, and the file before its contents, so
// each call is good up to the check it is meant to fail.
TEST_F(EngineTest, AddPrimaryKeyRefusals) {
  MakeTable("t", {{"A", "A5"}, {"B", "N"}}, 0);
  const FieldHandle handles[] = {1, 2, 3};
  const FieldHandle wrong[] = {2, 1};
  EXPECT_EQ(kInvalidKeyMode, AddPrimaryKey(Path("t"), 1, handles, 1));
  // Three handles are given and they run 1, 2, 3, so this passes the checks on the arguments and
  // is refused only once the layout shows two fields.
  EXPECT_EQ(kInvalidKeyCount, AddPrimaryKey(Path("t"), 3, handles, 0));
  EXPECT_EQ(kInvalidKeyCount, AddPrimaryKey(Path("t"), -1, handles, 0));
  // A key is made of the first fields in their order: the first handle must be 1, and here it is
  // 2.
  EXPECT_EQ(kInvalidFieldHandle, AddPrimaryKey(Path("t"), 2, wrong, 0));
  EXPECT_EQ(kTableNotFound, AddPrimaryKey(Path("none"), 1, handles, 0));
  TableHandle table = Open("t");
  EXPECT_EQ(kTableIsOpen, AddPrimaryKey(Path("t"), 1, handles, 0));
  ASSERT_EQ(kSuccess, Append(table, {"b", "1"}));
  ASSERT_EQ(kSuccess, Append(table, {"a", "1"}));
  ASSERT_EQ(kSuccess, CloseTable(table));
  // The table is closed by now, so its two records are what stands in the way.
  EXPECT_EQ(kTableNotEmpty, AddPrimaryKey(Path("t"), 1, handles, 0));
  // The records are still in the order they were added, b before a: the refused call changed
  // nothing.
  EXPECT_EQ("b,1;a,1;", Listing(Open("t")));
}

TEST_F(EngineTest, RemoveTableRemovesTheFileAndItsSideFiles) {
  MakeTable("t", {{"Key", "A5"}}, 1);
  TableHandle table = Open("t");
  EXPECT_EQ(kTableIsOpen, RemoveTable(Path("t")));
  ASSERT_EQ(kSuccess, CloseTable(table));
  EXPECT_EQ(kSuccess, RemoveTable(Path("t")));
  // Looks at the whole directory, so a side file left behind would show as well.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.Path()));
  EXPECT_EQ(kTableNotFound, RemoveTable(Path("t")));
}

// A log left by a removed table must not bring its records into a new table of the same name. The
// test needs a real log, which it gets by killing a process that has the table open.
TEST_F(EngineTest, NewTableTakesNothingFromAStaleWal) {
  MakeTable("t", {{"Key", "A5"}}, 1);
  // RunChild reports death by a signal as 128 plus its number; 1 would mean that the preparation
  // failed, 2 that the child outlived the signal.
  EXPECT_EQ(128 + SIGKILL, RunChild([this] {
              TableHandle table = 0;
              if (OpenTable(Path("t"), &table, 0, false) != kSuccess ||
                  Append(table, {"old"}) != kSuccess ||
                  SaveTable(table) != kSuccess) {
                return 1;
              }
              // A normal close could move the log into the table file and remove it; SIGKILL
              // leaves no chance for that.
              kill(getpid(), SIGKILL);  // The record is in the WAL only.
              return 2;
            }));
  // Kept under another name, because RemoveTable deletes the side files; it is put back once the
  // table is gone.
  std::filesystem::copy_file(Path("t.DB-wal"), Path("stale"));
  ASSERT_EQ(kSuccess, RemoveTable(Path("t")));
  std::filesystem::rename(Path("stale"), Path("t.DB-wal"));
  MakeTable("t", {{"Key", "A5"}}, 1);
  // If the log had been read, the record "old" would be listed.
  EXPECT_EQ("", Listing(Open("t")));
}

// The import token is saved and dropped with the records gathered beside
// it, and a table that holds one opens and reads as any other.
TEST_F(EngineTest, ImportTokenIsSavedAndDroppedWithTheRecords) {
  MakeTable("t", {{"Name", "A5"}}, 0);
  // The saved token, and the records as a fresh open reads them.
  auto saved = [this] {
    TableHandle table = 0;
    // Not a token the test expects, so a call that sets nothing is noticed.
    int32_t token = -1;
    EXPECT_EQ(kSuccess, OpenTable(Path("t"), &table, 0, true));
    EXPECT_EQ(kSuccess, ImportToken(table, &token));
    const std::string listing = Listing(table);
    EXPECT_EQ(kSuccess, CloseTable(table));
    return std::to_string(token) + ":" + listing;
  };
  // The token comes before the colon and the records after it: a new table has token 0.
  EXPECT_EQ("0:", saved());

  TableHandle table = 0;
  int32_t token = 0;
  // With false as the last argument the changes are gathered until SaveTable, which gives
  // AbandonTable something to drop.
  ASSERT_EQ(kSuccess, OpenTable(Path("t"), &table, 0, false));
  ASSERT_EQ(kSuccess, Append(table, {"a"}));
  // The largest int32_t, to show that the token keeps its full range.
  ASSERT_EQ(kSuccess, SetImportToken(table, 2147483647));
  // The handle that set the token reads it back before any save.
  EXPECT_EQ(kSuccess, ImportToken(table, &token));
  EXPECT_EQ(2147483647, token);
  ASSERT_EQ(kSuccess, AbandonTable(table));
  EXPECT_EQ("0:", saved());

  ASSERT_EQ(kSuccess, OpenTable(Path("t"), &table, 0, false));
  ASSERT_EQ(kSuccess, Append(table, {"b"}));
  ASSERT_EQ(kSuccess, SetImportToken(table, 7));
  ASSERT_EQ(kSuccess, SaveTable(table));
  // Everything was saved just before, so abandoning the table drops nothing and both the token and
  // the record stay.
  ASSERT_EQ(kSuccess, AbandonTable(table));
  EXPECT_EQ("7:" + std::string("b;"), saved());
}

// No fields and no key fields are both allowed. Two records without values do not count as
// duplicates, and Listing ends each with a semicolon, hence ";;".
TEST_F(EngineTest, ZeroFieldTable) {
  ASSERT_EQ(kSuccess, CreateTable(Path("t"), 0, {}, {}));
  ASSERT_EQ(kSuccess, AddPrimaryKey(Path("t"), 0, {}, 0));
  TableHandle table = Open("t");
  EXPECT_EQ(kSuccess, Append(table, {}));
  EXPECT_EQ(kSuccess, Append(table, {}));
  EXPECT_EQ(";;", Listing(table));
}

// Pins each code's number and text together, so renumbering a code or rewording its text fails
// here. A new code needs a line of its own in the table.
TEST(EngineErrorText, EveryCodeHasAShortLowerCaseText) {
  // The numbers and texts that the tools' "PDOX:" lines show.
  struct Case {
    EngineResult code;
    int number;
    const char* text;
  };
  const Case cases[] = {
      {kSuccess, 0, "no error"},
      {kEngineNotStarted, 1, "engine not started"},
      {kEngineAlreadyStarted, 2, "engine already started"},
      {kDiskError, 3, "table file cannot be read or written"},
      {kTableBusy, 4, "table is busy in another program"},
      {kOutOfMemory, 5, "not enough memory"},
      {kChangesLost, 6, "changes since the last save lost"},
      {kTableNotFound, 10, "table not found"},
      {kTableExists, 11, "table already exists"},
      {kNotATable, 12, "file is not a table"},
      {kTooManyOpenTables, 13, "too many open tables"},
      {kTableIsOpen, 14, "table is open"},
      {kInvalidTableHandle, 20, "invalid table handle"},
      {kInvalidRecordHandle, 21, "invalid record handle"},
      {kInvalidFieldHandle, 22, "invalid field handle"},
      {kNoSuchField, 23, "no such field"},
      {kTooManyRecordBuffers, 24, "too many record buffers"},
      {kInvalidFieldType, 30, "invalid field type"},
      {kInvalidFieldName, 31, "invalid field name"},
      {kDuplicateFieldName, 32, "duplicate field name"},
      {kInvalidFieldCount, 33, "invalid field count"},
      {kInvalidKeyCount, 34, "invalid number of key fields"},
      {kInvalidKeyMode, 35, "invalid key or index mode"},
      {kTableNotEmpty, 36, "table is not empty"},
      {kTypeMismatch, 40, "field type mismatch"},
      {kTextTooLong, 41, "text too long for field"},
      {kValueOutOfRange, 42, "value out of range"},
      {kInvalidDate, 43, "invalid date"},
      {kInvalidSearchMode, 44, "invalid search mode"},
      {kRecordNotFound, 89, "record not found"},
      {kKeyExists, 97, "key exists"},
      {kEndOfTable, 101, "end of table"},
      {kTableEmpty, 102, "table is empty"},
      {kNoCurrentRecord, 103, "no current record"},
      {kInternalError, 120, "internal engine error"},
  };
  std::vector<std::string> seen;
  for (const Case& c : cases) {
    const std::string text = ErrorText(c.code);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.number, c.code);
    EXPECT_EQ(c.text, text);
    // The limits hold for each text: at most 40 characters and no capital letters.
    EXPECT_LE(text.size(), 40u);
    for (char ch : text)
      EXPECT_FALSE(std::isupper(static_cast<unsigned char>(ch)));
    // Compares with the texts of the earlier cases, so that no two codes read the same to the
    // user.
    EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), text));
    seen.push_back(text);
  }
  EXPECT_EQ("record not found", ErrorText(kRecordNotFound));
  EXPECT_EQ("key exists", ErrorText(kKeyExists));
  // Numbers that belong to no code, in a gap and below zero, still give a text.
  EXPECT_EQ("unknown error", ErrorText(77));
  EXPECT_EQ("unknown error", ErrorText(-1));
}

// EngineLoadFailure takes SQLite's version number and a result code, and gives nullptr when the
// engine can be loaded. 3036999 is refused although the code is good, and 3037000 is accepted; out
// of memory has a text apart from other errors.
TEST(EngineLoad, FailureTexts) {
  constexpr int kSqliteOk = 0, kSqliteError = 1, kSqliteNomem = 7;
  EXPECT_STREQ("overlay not found", EngineLoadFailure(3036999, kSqliteOk));
  EXPECT_STREQ("Heap fragmented - Engine cannot be loaded",
               EngineLoadFailure(3037000, kSqliteNomem));
  EXPECT_STREQ("loading overlay", EngineLoadFailure(3040001, kSqliteError));
  EXPECT_EQ(nullptr, EngineLoadFailure(3037000, kSqliteOk));
}

// Loads the real library; on success the caller's text must stay untouched.
TEST(EngineLoad, StartsSqlite) {
  std::string error_text = "unchanged";
  EXPECT_TRUE(LoadEngine(&error_text));
  EXPECT_EQ("unchanged", error_text);
}

}  // namespace
}  // namespace gophertab::engine_test
