/*
 * Checks searches on small tables whose answers can be worked out by hand: on key and other
 * fields, with a key of two fields and without a key. A search succeeds only on an equal value.
 * Failing that, a closest search still moves, to the first record with the least greater value or,
 * if there is none, with the greatest value; the other modes leave the current record alone. Next
 * searches look only after the current record, so the checks within a test depend on their order.
 */
#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/engine/engine_test_util.h"
#include "gtest/gtest.h"

namespace gophertab::engine_test {
namespace {

class SearchTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // With Name as the key, table order is Adams, Brown, Jones, Smith, Smithers, whatever the
    // order of the appends. The expected answers rest on it.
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
    EXPECT_EQ(kSuccess, EmptyRecordBuffer(record_));
    std::vector<std::string> values(3);
    // Fields count from 1, the vector from 0.
    values[field - 1] = term;
    EXPECT_EQ(kSuccess, PutValues(table_, record_, values));
    EngineResult result = SearchField(table_, record_, field, mode);
    return std::to_string(result) + " " + CurrentRecord(table_);
  }

  TableHandle table_ = 0;
  RecordHandle record_ = 0;
};

// Q lies between Paris and Rome, so it leads to Rome, whose first record in key order is Brown.
// Amounts compare as numbers: 10 is past the greatest, 5, and so leads to Brown, while as text it
// would come before 2 and lead to Jones.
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
    // Every case starts from Adams, so a search that must not move shows Adams, and no case
    // depends on the one before it.
    ASSERT_EQ(kSuccess, GotoFirstRecord(table_));
    EXPECT_EQ(c.found, Search(c.field, c.mode, c.term));
  }
}

TEST_F(SearchTest, NextEqualRecordAfterTheCurrentOne) {
  EXPECT_EQ("0 Adams,Paris,1", Search(2, kSearchFirst, "Paris"));
  EXPECT_EQ("0 Smith,Paris,3", Search(2, kSearchNext, "Paris"));
  EXPECT_EQ("89 Smith,Paris,3", Search(2, kSearchNext, "Paris"));
  // The key field: its values are unique.
  EXPECT_EQ("0 Smithers,Oslo,4", Search(1, kSearchNext, "Smithers"));
  // Smith exists but comes before Smithers, so a next search does not reach it.
  EXPECT_EQ("89 Smithers,Oslo,4", Search(1, kSearchNext, "Smith"));
}

TEST_F(SearchTest, ListsEveryMatchOfAPrefixTheWaySeekwellDoes) {
  // The closest record to the prefix, then next searches with the record
  // just read in the buffer.
  ASSERT_EQ(kSuccess, PutAlpha(record_, 2, "Par"));
  // Par equals no city, hence the result, but the search has moved to Adams, the first record in
  // Paris.
  EXPECT_EQ(kRecordNotFound, SearchField(table_, record_, 2, kSearchClosest));
  std::string listed;
  EngineResult result = kSuccess;
  while (result == kSuccess) {
    // Replaces Par in the buffer with the whole value Paris; a next search for Par would find no
    // equal record.
    ASSERT_EQ(kSuccess, GetRecord(table_, record_));
    listed += Rendered(table_, record_) + ";";
    // Matches the whole value, not the prefix, so the run ends after the last record in Paris.
    result = SearchField(table_, record_, 2, kSearchNext);
  }
  EXPECT_EQ(kRecordNotFound, result);
  EXPECT_EQ("Adams,Paris,1;Smith,Paris,3;", listed);
}

TEST_F(EngineTest, NextSearchOnTheFirstOfSeveralKeyFields) {
  // Both fields form the key, so records of one city lie together, sorted by name: Paris with
  // Adams and Smith, then Rome with Brown, Jones and Zola.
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
  EXPECT_EQ(kRecordNotFound, SearchField(table, record, 1, kSearchNext));
  EXPECT_EQ("Rome,Zola", CurrentRecord(table));
  // The value lies behind.
  ASSERT_EQ(kSuccess, PutAlpha(record, 1, "Paris"));
  // Two Paris records exist, but a next search does not wrap round to the start of the table.
  EXPECT_EQ(kRecordNotFound, SearchField(table, record, 1, kSearchNext));
  EXPECT_EQ("Rome,Zola", CurrentRecord(table));
}

TEST_F(EngineTest, SearchesInATableWithoutKey) {
  // Without a key the records stay in the order of the appends, so equal values need not be
  // neighbours: Oslo lies between the two Rome records.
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
  // A closest search covers the whole table, not just what follows the current record. Rome is the
  // least city above P, and its first record lies before the current Rome,3.
  EXPECT_EQ(kRecordNotFound, SearchField(table, record, 1, kSearchClosest));
  EXPECT_EQ("Rome,1", CurrentRecord(table));
  ASSERT_EQ(kSuccess, PutLong(record, 2, 9));
  // No number is above 9, so the record with the greatest, 4, becomes current.
  EXPECT_EQ(kRecordNotFound, SearchField(table, record, 2, kSearchClosest));
  EXPECT_EQ("Bonn,4", CurrentRecord(table));
}

}  // namespace
}  // namespace gophertab::engine_test
