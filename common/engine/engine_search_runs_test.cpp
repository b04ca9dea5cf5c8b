// Searches, moves and appends in long mixed sequences, each answer checked
// against the search rules applied to a plain list of the records: the
// runs a search leaves behind (an open query, the records a closest scan
// kept) must never give an answer the rules would not.

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/engine/engine_test_util.h"
#include "gtest/gtest.h"

namespace gophertab::engine_test {
namespace {

// Fields: two texts and a short number, the first key_count of them the key.
struct Record {
  std::string a, b;
  int n = 0;
};

// Orders two records by one field, counted from 0 here but from 1 in the engine. An empty text
// comes before all others, and Bo before Bob.
int Compare(const Record& x, const Record& y, int field) {
  switch (field) {
    case 0:
      return x.a.compare(y.a) < 0 ? -1 : x.a == y.a ? 0 : 1;
    case 1:
      return x.b.compare(y.b) < 0 ? -1 : x.b == y.b ? 0 : 1;
    default:
      return x.n < y.n ? -1 : x.n == y.n ? 0 : 1;
  }
}

// Has to give the same text as Rendered does for the engine's record, since the two are compared.
// An empty text becomes an underscore, as in _,Oslo,2.
std::string Render(const Record& r) {
  return (r.a.empty() ? "_" : r.a) + "," + (r.b.empty() ? "_" : r.b) + "," +
         std::to_string(r.n);
}

// The records in table order and the current one, by the rules.
class Model {
 public:
  explicit Model(int key_count) : key_count_(key_count) {}

  // Without a key the record goes to the end. With one it goes before the first record with a
  // higher key, and an equal key is refused before anything changes.
  EngineResult Append(const Record& r) {
    size_t at = rows_.size();
    if (key_count_ > 0) {
      at = 0;
      while (at < rows_.size() && KeyOrder(rows_[at], r) < 0) ++at;
      if (at < rows_.size() && KeyOrder(rows_[at], r) == 0) return kKeyExists;
    }
    rows_.insert(rows_.begin() + static_cast<long>(at), r);
    // The current record is kept by position, so a row inserted at or before it moves it along:
    // with 2 current, an insertion at 1 makes it 3.
    if (current_ && *current_ >= at) ++*current_;
    return kSuccess;
  }
  EngineResult GotoFirst() {
    if (rows_.empty()) return kTableEmpty;
    current_ = 0;
    return kSuccess;
  }
  // Without a current record the first one is next. At the last record the position stays, so
  // asking again gives kEndOfTable again.
  EngineResult GotoNext() {
    if (!current_) return GotoFirst();
    if (*current_ + 1 == rows_.size()) return kEndOfTable;
    ++*current_;
    return kSuccess;
  }
  // One pass finds three candidates: the first equal record from the starting point on, the least
  // value above and the greatest of all. Only an equal record gives kSuccess; a closest search
  // without one still moves, yet answers kRecordNotFound.
  EngineResult Search(int field, const Record& value, int mode) {
    size_t from = 0;
    // Without a current record a next search starts at the top, like a first search.
    if (mode == kSearchNext && current_) from = *current_ + 1;
    std::optional<size_t> equal, above, greatest;
    for (size_t i = 0; i < rows_.size(); ++i) {
      const int order = Compare(rows_[i], value, field);
      if (order == 0 && i >= from && !equal) equal = i;
      // The strict comparison keeps the earliest record in table order among those with the same
      // value; the one for greatest does the same.
      if (order > 0 &&
          (!above || Compare(rows_[i], rows_[*above], field) < 0)) {
        above = i;
      }
      if (!greatest || Compare(rows_[i], rows_[*greatest], field) > 0) {
        greatest = i;
      }
    }
    if (equal) {
      current_ = equal;
      return kSuccess;
    }
    // With only Ann and Bob in the table, Bo leads to Bob as the least value above, and Dee leads
    // to Bob as the greatest. In an empty table neither is set and nothing moves.
    if (mode == kSearchClosest && (above || greatest)) {
      current_ = above ? above : greatest;
    }
    return kRecordNotFound;
  }
  std::string Current() const {
    return current_ ? Render(rows_[*current_]) : "none";
  }
  const Record* CurrentRecord() const {
    return current_ ? &rows_[*current_] : nullptr;
  }

 private:
  int KeyOrder(const Record& x, const Record& y) const {
    for (int field = 0; field < key_count_; ++field) {
      if (int order = Compare(x, y, field); order != 0) return order;
    }
    return 0;
  }

  int key_count_;
  std::vector<Record> rows_;
  // A position in rows_, unset until a move or search succeeds in setting it. Rows are never
  // removed, so a position once set stays valid.
  std::optional<size_t> current_;
};

class SearchRunsTest : public EngineTest {
 protected:
  // Overwrites record_ with the current record, so each step has to put its own values before it
  // appends or searches. Any failure reads as none, the model's text for no current record.
  std::string EngineCurrent() {
    EngineResult result = GetRecord(table_, record_);
    return result == kSuccess ? Rendered(table_, record_) : "none";
  }
  EngineResult Put(const Record& r) {
    EngineResult result = PutAlpha(record_, 1, r.a);
    if (result == kSuccess) result = PutAlpha(record_, 2, r.b);
    return result == kSuccess ? PutLong(record_, 3, r.n) : result;
  }

  TableHandle table_ = 0;
  RecordHandle record_ = 0;
};

TEST_F(SearchRunsTest, EveryAnswerIsTheRulesAnswer) {
  // Few distinct values make equal values and refused keys frequent: one key field allows 6 keys,
  // two allow 30. Bo and Bob, Pa and Paris test that a prefix does not count as equal.
  const std::vector<std::string> as = {"", "Ann", "Bo", "Bob", "Cy", "Dee"};
  const std::vector<std::string> bs = {"", "Oslo", "Pa", "Paris", "Rome"};
  for (int key_count : {0, 1, 2}) {
    SCOPED_TRACE(key_count);
    const std::string name = Numbered("t", key_count);
    MakeTable(name, {{"A", "A5"}, {"B", "A5"}, {"N", "S"}}, key_count);
    table_ = Open(name);
    ASSERT_EQ(kSuccess, OpenRecordBuffer(table_, &record_));
    Model model(key_count);
    // A fixed seed for each key count repeats the same steps on every run, so the traced step
    // number is enough to find a failure again.
    std::mt19937 random(7 + key_count);
    auto pick = [&random](size_t n) {
      return static_cast<size_t>(random() % n);
    };
    auto any_record = [&] {
      return Record{as[pick(as.size())], bs[pick(bs.size())],
                    static_cast<int>(pick(4))};
    };
    for (int step = 0; step < 3000; ++step) {
      SCOPED_TRACE(step);
      const size_t what = pick(20);
      EngineResult expected, got;
      // The first 40 steps all append, to fill the table; after that 3 draws in 20 do.
      if (what < 3 || step < 40) {
        const Record r = any_record();
        expected = model.Append(r);
        ASSERT_EQ(kSuccess, Put(r));
        got = AppendRecord(table_, record_);
      } else if (what < 5) {
        expected = model.GotoFirst();
        got = GotoFirstRecord(table_);
      } else if (what < 8) {
        expected = model.GotoNext();
        got = GotoNextRecord(table_);
      } else if (what < 12 || !model.CurrentRecord()) {
        // Also taken when no record is current, so the last branch can rely on having one.
        const Record r = any_record();
        const int field = static_cast<int>(pick(3));
        const int mode = static_cast<int>(pick(3));
        expected = model.Search(field, r, mode);
        ASSERT_EQ(kSuccess, Put(r));
        got = SearchField(table_, record_, static_cast<FieldHandle>(field + 1),
                          mode);
      } else {
        // As Seekwell lists: the next record with the current one's value.
        const Record r = *model.CurrentRecord();
        const int field = static_cast<int>(pick(3));
        expected = model.Search(field, r, kSearchNext);
        ASSERT_EQ(kSuccess, Put(r));
        got = SearchField(table_, record_, static_cast<FieldHandle>(field + 1),
                          kSearchNext);
      }
      ASSERT_EQ(expected, got);
      ASSERT_EQ(model.Current(), EngineCurrent());
    }
    ASSERT_EQ(kSuccess, CloseTable(table_));
  }
}

// A run too long for the kept records goes on by queries from the last one.
TEST_F(SearchRunsTest, ALongRunOfAClosestSearchIsListedWhole) {
  std::vector<Field> fields = {{"Name", "A10"}, {"City", "A10"}};
  for (int i = 0; i < 100; ++i) fields.push_back({Numbered("F", i), "A255"});
  MakeTable("wide", fields, 1);
  TableHandle table = Open("wide", false);
  RecordHandle record = 0;
  ASSERT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  const std::string fill(255, 'x');
  // Only the first two fields differ between records, so the filler in fields 3 to 102 is put
  // once.
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(kSuccess,
              PutAlpha(record, static_cast<FieldHandle>(i + 3), fill));
  }
  const int count = 1200;  // About 35 MB of values.
  for (int i = 0; i < count; ++i) {
    // Counting from 10000 keeps the numbers at five digits, so the names sort in the order of i.
    ASSERT_EQ(kSuccess, PutAlpha(record, 1, Numbered("n", 10000 + i)));
    ASSERT_EQ(kSuccess, PutAlpha(record, 2, i % 3 == 0 ? "Rome" : "Rota"));
    ASSERT_EQ(kSuccess, AppendRecord(table, record));
  }
  ASSERT_EQ(kSuccess, CloseTable(table));

  table = Open("wide");
  ASSERT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  // No city equals Rot. Rota is the least one above it, so the search moves to the first Rota
  // record, n10001.
  ASSERT_EQ(kSuccess, PutAlpha(record, 2, "Rot"));
  EXPECT_EQ(kRecordNotFound, SearchField(table, record, 2, kSearchClosest));
  int listed = 0;
  std::string name, last;
  // Starts as a success to list the record the closest search moved to. GetRecord then leaves Rota
  // in the buffer as the value for the next search.
  for (EngineResult result = kSuccess; result == kSuccess;
       result = SearchField(table, record, 2, kSearchNext)) {
    ASSERT_EQ(kSuccess, GetRecord(table, record));
    ASSERT_EQ(kSuccess, GetAlpha(record, 1, 11, &name));
    // Strictly rising names rule out a record listed twice or out of order.
    ASSERT_LT(last, name);
    last = name;
    ++listed;
  }
  // Every third record is in Rome, so 1200 - 400 = 800 are listed. The last one, i = 1199, is not
  // a multiple of 3 and therefore ends the run.
  EXPECT_EQ(count - count / 3, listed);
  EXPECT_EQ(Numbered("n", 10000 + count - 1), last);
}

// Values that fall all along the table: the scan narrows a few times,
// then reads on without narrowing, and still finds the least.
TEST_F(SearchRunsTest, AClosestScanFindsTheLeastOfFallingValues) {
  MakeTable("t", {{"Name", "A5"}, {"N", "S"}}, 1);
  TableHandle table = Open("t");
  for (int i = 0; i < 60; ++i) {
    // The numbers fall in pairs as the names rise: n10 and n11 get 2 + 29 = 31, n68 and n69 get 2.
    ASSERT_EQ(kSuccess, Append(table, {Numbered("n", 10 + i),
                                       std::to_string(2 + (59 - i) / 2)}));
  }
  RecordHandle record = 0;
  ASSERT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  ASSERT_EQ(kSuccess, PutLong(record, 2, 1));
  EXPECT_EQ(kRecordNotFound, SearchField(table, record, 2, kSearchClosest));
  // Both n68 and n69 hold the least value above 1; the earlier one is taken, and the next search
  // finds the other.
  EXPECT_EQ("n68,2", CurrentRecord(table));
  ASSERT_EQ(kSuccess, GetRecord(table, record));
  EXPECT_EQ(kSuccess, SearchField(table, record, 2, kSearchNext));
  EXPECT_EQ("n69,2", CurrentRecord(table));
  EXPECT_EQ(kRecordNotFound, SearchField(table, record, 2, kSearchNext));
}

}  // namespace
}  // namespace gophertab::engine_test
