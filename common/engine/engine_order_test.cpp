#include "common/engine/engine.h"

#include <string>
#include <vector>

#include "common/engine/engine_test_util.h"
#include "gtest/gtest.h"

namespace gophertab::engine_test {
namespace {

TEST_F(EngineTest, TextKeysInByteOrderBlankFirstPrefixBeforeExtensions) {
  MakeTable("t", {{"Key", "A10"}}, 1);
  TableHandle table = Open("t");
  for (const char* key : {"b", "ab", "", "a", "B", "a b", "\xc3\xa9", "z"}) {
    ASSERT_EQ(kSuccess, Append(table, {key}));
  }
  EXPECT_EQ("_;B;a;a b;ab;b;z;\xc3\xa9;", Listing(table));
}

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
    const std::string name = Numbered("t", &c - cases);
    MakeTable(name, {{"Key", c.type}}, 1);
    TableHandle table = Open(name);
    for (const std::string& key : c.keys) {
      ASSERT_EQ(kSuccess, Append(table, {key}));
    }
    EXPECT_EQ(c.listing, Listing(table));
  }
}

TEST_F(EngineTest, KeyFieldsComparedInOrder) {
  MakeTable("t", {{"A", "A5"}, {"B", "N"}, {"C", "A5"}}, 2);
  TableHandle table = Open("t");
  ASSERT_EQ(kSuccess, Append(table, {"a", "2", "x"}));
  ASSERT_EQ(kSuccess, Append(table, {"a", "", "y"}));
  ASSERT_EQ(kSuccess, Append(table, {"", "5", "z"}));
  ASSERT_EQ(kSuccess, Append(table, {"a", "-1", ""}));
  EXPECT_EQ("_,5,z;a,_,y;a,-1,_;a,2,x;", Listing(table));
}

TEST_F(EngineTest, TableWithoutKeyKeepsTheOrderRecordsWereAdded) {
  MakeTable("t", {{"Name", "A5"}}, 0);
  TableHandle table = Open("t");
  for (const char* name : {"c", "a", "c", ""}) {
    ASSERT_EQ(kSuccess, Append(table, {name}));
  }
  EXPECT_EQ("c;a;c;_;", Listing(table));
}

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
  EXPECT_EQ(Numbered("error ", kNoCurrentRecord), CurrentRecord(table));
  // With no current record the next one is the first.
  ASSERT_EQ(kSuccess, GotoNextRecord(table));
  ASSERT_EQ(kSuccess, Append(table, {"a"}));
  EXPECT_EQ("m", CurrentRecord(table));
}

TEST_F(EngineTest, EmptyTableHasNoCurrentRecordAndFindsNothing) {
  MakeTable("t", {{"Key", "A10"}}, 1);
  TableHandle table = Open("t");
  RecordHandle record = 0;
  ASSERT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  ASSERT_EQ(kSuccess, PutAlpha(record, 1, "x"));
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
  EXPECT_EQ(kEndOfTable, GotoNextRecord(table));
  EXPECT_EQ("b", CurrentRecord(table));
}

TEST_F(EngineTest, NextRecordFollowsTheCurrentOneAfterAppendsAndSearches) {
  MakeTable("t", {{"Key", "A5"}}, 1);
  TableHandle table = Open("t");
  for (const char* key : {"a", "c", "e"})
    ASSERT_EQ(kSuccess, Append(table, {key}));
  RecordHandle record = 0;
  ASSERT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  ASSERT_EQ(kSuccess, GotoFirstRecord(table));
  ASSERT_EQ(kSuccess, GotoNextRecord(table));
  ASSERT_EQ(kSuccess, Append(table, {"d"}));
  ASSERT_EQ(kSuccess, GotoNextRecord(table));
  EXPECT_EQ("d", CurrentRecord(table));
  ASSERT_EQ(kSuccess, PutAlpha(record, 1, "a"));
  ASSERT_EQ(kSuccess, SearchField(table, record, 1, kSearchFirst));
  ASSERT_EQ(kSuccess, GotoNextRecord(table));
  EXPECT_EQ("c", CurrentRecord(table));
  ASSERT_EQ(kSuccess, GotoNextRecord(table));
  ASSERT_EQ(kSuccess, GotoNextRecord(table));
  EXPECT_EQ("e", CurrentRecord(table));
  EXPECT_EQ(kEndOfTable, GotoNextRecord(table));
}

}  // namespace
}  // namespace gophertab::engine_test
