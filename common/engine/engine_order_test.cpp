#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/engine/engine.h"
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

// Every record as VisitRecords hands it out, in Listing's form; a
// result other than 0 is added as "error N".
std::string Visited(TableHandle table) {
  std::string listing;
  const EngineResult result =
      VisitRecords(table, [&listing](std::span<const FieldView> values) {
        for (const FieldView& value : values) {
          if (&value != values.data()) listing += ',';
          if (value.blank) {
            listing += '_';
          } else if (!value.text.empty()) {
            listing += value.text;
          } else {
            listing += std::to_string(static_cast<int32_t>(value.number));
          }
        }
        listing += ';';
        return true;
      });
  return result == kSuccess ? listing : listing + Numbered("error ", result);
}

TEST_F(EngineTest, VisitingGivesEveryRecordAsTheStepsInTableOrder) {
  struct Case {
    int key_count;
    std::vector<std::vector<std::string>> records;
  } cases[] = {
      {.key_count = 0, .records = {{"b", "2", "", ""}, {"a", "", "-7", "1"}}},
      {.key_count = 1,
       .records = {{"b", "2", "3", "9"},
                   {"", "-1", "", ""},
                   {"ab", "", "0", "3652059"}}},
      {.key_count = 2,
       .records = {{"a", "2", "1", "1"},
                   {"a", "", "2", "2"},
                   {"", "5", "3", "3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key_count);
    const std::string name = Numbered("t", &c - cases);
    MakeTable(name, {{"A", "A5"}, {"N", "N"}, {"S", "S"}, {"D", "D"}},
              c.key_count);
    TableHandle table = Open(name);
    for (const std::vector<std::string>& record : c.records) {
      ASSERT_EQ(kSuccess, Append(table, record));
    }
    EXPECT_EQ(Listing(table), Visited(table));
    // The current record stays where the steps left it.
    ASSERT_EQ(kSuccess, GotoFirstRecord(table));
    ASSERT_EQ(kSuccess, GotoNextRecord(table));
    const std::string second = CurrentRecord(table);
    Visited(table);
    EXPECT_EQ(second, CurrentRecord(table));
  }
}

TEST_F(EngineTest, VisitingAnEmptyTableOrEndingItEarly) {
  MakeTable("t", {{"Name", "A5"}}, 1);
  TableHandle table = Open("t");
  EXPECT_EQ(Numbered("error ", kTableEmpty), Visited(table));
  for (const char* name : {"c", "a", "b"})
    ASSERT_EQ(kSuccess, Append(table, {name}));
  std::string names;
  EXPECT_EQ(kSuccess,
            VisitRecords(table, [&names](std::span<const FieldView> values) {
              names += values[0].text;
              return names.size() < 2;
            }));
  EXPECT_EQ("ab", names);
  // The next visit starts from the first record again, also after a visit
  // that left by an exception.
  EXPECT_EQ("a;b;c;", Visited(table));
  EXPECT_THROW(static_cast<void>(VisitRecords(
                   table, [](std::span<const FieldView>) -> bool { throw 1; })),
               int);
  EXPECT_EQ("a;b;c;", Visited(table));
}

// A table file can be damaged: a broken disk or a careless copy changes its
// pages. Here the pages that hold the records are rewritten by hand; what
// the engine then reads fails with kDiskError, rather than a record listed
// twice, a walk that goes round, or a complete listing that is not one.
class DamagedTableTest : public EngineTest {
 protected:
  // Makes table name with kRecords records, keyed by field 1 or without
  // key, "Name" a distinct text in each and "Note" the same in all; notes
  // its file, page size and the pages of its records in table order.
  void MakeRecords(const std::string& name, int key_count) {
    MakeTable(name, {{"Name", "A10"}, {"Note", "A5"}}, key_count);
    TableHandle table = Open(name, false);
    for (int i = 0; i < kRecords; ++i) {
      ASSERT_EQ(kSuccess, Append(table, {Numbered("k", 10000 + i), "x"}));
    }
    ASSERT_EQ(kSuccess, CloseTable(table));
    file_ = Path(name + ".DB");
    ASSERT_EQ("0;", RawSql(file_, "PRAGMA wal_checkpoint(TRUNCATE)"));
    page_size_ = std::stol(RawSql(file_, "PRAGMA page_size"));
    const std::string pages =
        RawSql(file_,
               "SELECT pageno FROM dbstat WHERE name = 'records' AND "
               "pagetype = 'leaf' ORDER BY path");
    leaves_.clear();
    for (size_t at = 0, end; (end = pages.find(';', at)) != std::string::npos;
         at = end + 1) {
      leaves_.push_back(std::stol(pages.substr(at, end - at)));
    }
    ASSERT_GE(leaves_.size(), 4u) << pages;
  }

  std::string ReadPage(long number) {
    std::ifstream in(file_, std::ios::binary);
    std::string page(static_cast<size_t>(page_size_), '\0');
    in.seekg((number - 1) * page_size_);
    in.read(page.data(), page_size_);
    EXPECT_TRUE(in.good());
    return page;
  }

  void WritePage(long number, const std::string& page) {
    std::fstream out(file_, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp((number - 1) * page_size_);
    out.write(page.data(), page_size_);
    EXPECT_TRUE(out.good());
  }

  // Goes to a first record with first, then on with next while it
  // succeeds; gives the result that stopped it, and the names listed.
  EngineResult Walk(TableHandle table,
                    const std::function<EngineResult()>& first,
                    const std::function<EngineResult()>& next,
                    std::vector<std::string>* names) {
    RecordHandle record = 0;
    EXPECT_EQ(kSuccess, OpenRecordBuffer(table, &record));
    EngineResult result = first();
    for (int steps = 0; result == kSuccess && steps <= 2 * kRecords; ++steps) {
      EXPECT_EQ(kSuccess, GetRecord(table, record));
      std::string name;
      EXPECT_EQ(kSuccess, GetAlpha(record, 1, 11, &name));
      names->push_back(name);
      result = next();
    }
    return result;
  }

  static constexpr int kRecords = 8000;
  std::string file_;
  long page_size_ = 0;
  std::vector<long> leaves_;  // The pages of the records, in table order.
};

// One page of records copied over the next: the records come back out of
// order, and every step in table order fails on them.
TEST_F(DamagedTableTest, EveryStepInTableOrderFailsOnRecordsOutOfOrder) {
  for (int key_count : {1, 0}) {
    SCOPED_TRACE(Numbered("key fields ", key_count));
    const std::string name = Numbered("t", key_count);
    MakeRecords(name, key_count);
    WritePage(leaves_[2], ReadPage(leaves_[1]));
    TableHandle table = Open(name);
    RecordHandle note = 0;
    ASSERT_EQ(kSuccess, OpenRecordBuffer(table, &note));
    ASSERT_EQ(kSuccess, PutAlpha(note, 2, "x"));
    const std::function<EngineResult()> walks[][2] = {
        {[&] { return GotoFirstRecord(table); },
         [&] { return GotoNextRecord(table); }},
        {[&] { return SearchField(table, note, 2, kSearchFirst); },
         [&] { return SearchField(table, note, 2, kSearchNext); }},
        {[&] { return SearchField(table, note, 2, kSearchClosest); },
         [&] { return SearchField(table, note, 2, kSearchNext); }},
    };
    for (const auto& walk : walks) {
      SCOPED_TRACE(Numbered("walk ", &walk - walks));
      std::vector<std::string> names;
      EXPECT_EQ(kDiskError, Walk(table, walk[0], walk[1], &names));
      EXPECT_EQ(names.size(),
                std::set<std::string>(names.begin(), names.end()).size());
      EXPECT_LT(names.size(), static_cast<size_t>(kRecords));
    }
    std::vector<std::string> names;
    EXPECT_EQ(kDiskError,
              VisitRecords(table, [&names](std::span<const FieldView> values) {
                names.emplace_back(values[0].text);
                return true;
              }));
    EXPECT_EQ(names.size(),
              std::set<std::string>(names.begin(), names.end()).size());
    EXPECT_LT(names.size(), static_cast<size_t>(kRecords));
    ASSERT_EQ(kSuccess, CloseTable(table));
  }
}

// A record's place on its page pointed into the page's header: SQLite
// checks every record's place when it reads a page, and the listing fails.
TEST_F(DamagedTableTest, ARecordPlacedOutsideItsPageFailsTheListing) {
  for (int key_count : {1, 0}) {
    SCOPED_TRACE(Numbered("key fields ", key_count));
    const std::string name = Numbered("t", key_count);
    MakeRecords(name, key_count);
    std::string page = ReadPage(leaves_[1]);
    // The places of the records follow the page's header, 8 bytes long on
    // a page of records; each is a 2-byte offset in the page.
    page[8 + 2 * 5] = 0;
    page[8 + 2 * 5 + 1] = 2;
    WritePage(leaves_[1], page);
    TableHandle table = Open(name);
    EngineResult result = GotoFirstRecord(table);
    int records = 0;
    for (; result == kSuccess && records <= kRecords; ++records) {
      result = GotoNextRecord(table);
    }
    EXPECT_EQ(kDiskError, result);
    ASSERT_EQ(kSuccess, CloseTable(table));
  }
}

// Held records are answered and stored as AppendRecord does one record at
// a time in the order of their numbers: a key taken by a stored record or
// one held with a lower number is kKeyExists (the first of equal keys
// stored), a table without key keeps the order held. Each answer comes
// once, as its record is appended: records in key order while they are
// held (more than a statement's rows of them, then one out of order), the
// rest at AppendHeldRecords; a second round of holding after the first.
TEST_F(EngineTest, HeldRecordsGetWhatAppendingOneAtATimeGives) {
  std::vector<std::vector<std::string>> many;
  for (int i = 0; i < 700; ++i) {
    // Keys repeat at distances within and across the statements' rows.
    many.push_back({Numbered("k", (i * 37) % 450), std::to_string(i % 3 - 1),
                    std::to_string(i)});
  }
  std::vector<std::vector<std::string>> ordered_then_not;
  for (int i = 0; i < 600; ++i) {
    ordered_then_not.push_back({Numbered("m", 1000 + i), "1", "in order"});
  }
  ordered_then_not.push_back({"m1300", "1", "again"});
  ordered_then_not.push_back({"a", "1", "before"});
  ordered_then_not.push_back({"m1599", "1", "last"});
  for (int i = 0; i < 300; ++i) {
    ordered_then_not.push_back({Numbered("m", 1000 + (i * 7) % 900), "2", ""});
  }
  struct Case {
    int key_count;
    std::vector<std::vector<std::string>> stored;
    std::vector<std::vector<std::string>> held;
  } cases[] = {
      {.key_count = 1,
       .stored = {{"c", "", "0"}},
       .held = {{"b", "", "1"},
                {"a", "", "2"},
                {"b", "", "3"},
                {"", "", "4"},
                {"c", "", "5"},
                {"", "", "6"},
                {"a b", "", "7"}}},
      {.key_count = 2, .stored = {{"k7", "0", "x"}}, .held = many},
      {.key_count = 1,
       .stored = {{"m1010", "0", "x"}},
       .held = ordered_then_not},
      {.key_count = 0, .stored = {{"z", "", "0"}}, .held = many},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    const std::vector<Field> fields = {
        {"K", "A10"}, {"N", "N"}, {"Note", "A10"}};
    const std::string one = Numbered("one", &c - cases);
    const std::string held = Numbered("held", &c - cases);
    MakeTable(one, fields, c.key_count);
    MakeTable(held, fields, c.key_count);
    const TableHandle singly = Open(one, false);
    const TableHandle together = Open(held, false);
    for (const auto& values : c.stored) {
      ASSERT_EQ(kSuccess, Append(singly, values));
      ASSERT_EQ(kSuccess, Append(together, values));
    }
    RecordHandle record = 0;
    ASSERT_EQ(kSuccess, OpenRecordBuffer(together, &record));
    std::vector<EngineResult> expected;
    std::vector<EngineResult> results(c.held.size(), kInternalError);
    std::vector<int> answers(c.held.size(), 0);
    const HeldRecordStored stored = [&](int32_t number, std::string_view note,
                                        EngineResult result) {
      const size_t at = static_cast<size_t>(number - 1);
      ASSERT_LT(at, results.size());
      EXPECT_EQ(Numbered("line ", number), note);
      results[at] = result;
      ++answers[at];
    };
    for (size_t i = 0; i < c.held.size(); ++i) {
      expected.push_back(Append(singly, c.held[i]));
      ASSERT_EQ(kSuccess, PutValues(together, record, c.held[i]));
      const int32_t number = static_cast<int32_t>(i + 1);
      ASSERT_EQ(kSuccess, HoldRecord(together, record, number,
                                     Numbered("line ", number), stored));
      ASSERT_EQ(kSuccess, EmptyRecordBuffer(record));
    }
    ASSERT_EQ(kSuccess, AppendHeldRecords(together, stored));
    EXPECT_EQ(expected, results);
    EXPECT_EQ(std::vector<int>(c.held.size(), 1), answers);
    // Nothing is left held; a second round is answered as the first.
    ASSERT_EQ(kSuccess, AppendHeldRecords(together, stored));
    EXPECT_EQ(std::vector<int>(c.held.size(), 1), answers);
    const std::vector<std::string> later = {"b", "9", "later"};
    const EngineResult later_singly = Append(singly, later);
    ASSERT_EQ(kSuccess, PutValues(together, record, later));
    results.push_back(kInternalError);
    answers.push_back(0);
    const int32_t later_number = static_cast<int32_t>(results.size());
    ASSERT_EQ(kSuccess, HoldRecord(together, record, later_number,
                                   Numbered("line ", later_number), stored));
    ASSERT_EQ(kSuccess, AppendHeldRecords(together, stored));
    EXPECT_EQ(later_singly, results.back());
    EXPECT_EQ(kSuccess, SaveTable(together));
    EXPECT_EQ(Listing(singly), Listing(together));
    EXPECT_EQ(kSuccess, CloseTable(singly));
    EXPECT_EQ(kSuccess, CloseTable(together));
  }
}

// Where no temporary file can be made, records held beyond the memory kept
// for them go in while more are held, and every answer is still what one
// at a time would give: the first of equal keys stored, the rest existing.
TEST_F(EngineTest, HeldRecordsWithoutATemporaryFileGoInAsMemoryFills) {
  struct MissingTmpdir {
    explicit MissingTmpdir(const std::string& missing) {
      const char* tmpdir = std::getenv("TMPDIR");
      if (tmpdir != nullptr) saved = tmpdir;
      setenv("TMPDIR", missing.c_str(), 1);
    }
    ~MissingTmpdir() {
      if (saved.has_value()) {
        setenv("TMPDIR", saved->c_str(), 1);
      } else {
        unsetenv("TMPDIR");
      }
    }
    std::optional<std::string> saved;
  } missing_tmpdir(Path("missing"));
  MakeTable("t", {{"K", "A10"}, {"Text", "A250"}}, 1);
  const TableHandle table = Open("t", false);
  RecordHandle record = 0;
  ASSERT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  // More than the memory kept for them, in no order, keys repeating.
  const int held = static_cast<int>(kHeldRecordsMemory / 250) + 1000;
  const int keys = held - 5000;
  std::vector<EngineResult> results(static_cast<size_t>(held) + 1,
                                    kInternalError);
  int answers = 0;
  const HeldRecordStored stored = [&](int32_t number, std::string_view,
                                      EngineResult result) {
    EXPECT_EQ(kInternalError, results[static_cast<size_t>(number)]) << number;
    results[static_cast<size_t>(number)] = result;
    ++answers;
  };
  const std::string text(250, 'x');
  for (int i = 1; i <= held; ++i) {
    ASSERT_EQ(kSuccess,
              PutValues(table, record,
                        {Numbered("k", (int64_t{i} * 7919) % keys), text}));
    ASSERT_EQ(kSuccess, HoldRecord(table, record, i, "", stored));
  }
  EXPECT_LT(0, answers) << "nothing went in while records were held";
  ASSERT_EQ(kSuccess, AppendHeldRecords(table, stored));
  EXPECT_EQ(held, answers);
  std::vector<bool> seen(static_cast<size_t>(keys), false);
  for (int i = 1; i <= held; ++i) {
    const size_t key = static_cast<size_t>((int64_t{i} * 7919) % keys);
    EXPECT_EQ(seen[key] ? kKeyExists : kSuccess,
              results[static_cast<size_t>(i)])
        << i;
    seen[key] = true;
  }
  EXPECT_EQ(kSuccess, CloseTable(table));
}

}  // namespace
}  // namespace gophertab::engine_test
