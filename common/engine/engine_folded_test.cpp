// The folded index of a table's first key field, which the visitor's
// search finds records through: made with the key, kept by every append,
// added to an older table and rebuilt for another folding by the next
// writer, and checked exactly like the rest of the file.

#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/engine/engine_test_util.h"
#include "common/engine/folded_text.h"
#include "gtest/gtest.h"

namespace gophertab::engine_test {
namespace {

class FoldedIndexTest : public EngineTest {
 protected:
  // A keyed table (NAME, FIRST) of a few people, closed.
  void MakePeople(const std::string& name) {
    MakeTable(name, {{"NAME", "A20"}, {"FIRST", "A10"}}, 2);
    const TableHandle table = Open(name);
    for (const auto& [last, first] :
         std::vector<std::pair<std::string, std::string>>{{"Müller", "Ann"},
                                                          {"Berg", "Bo"},
                                                          {"MULLER", "Cy"},
                                                          {"Bergström", "Di"},
                                                          {"Nova", "Ed"}}) {
      EXPECT_EQ(kSuccess, Append(table, {last, first}));
    }
    EXPECT_EQ(kSuccess, CloseTable(table));
  }

  // As Found, through an open table.
  std::string FoundIn(TableHandle table, const std::string& words,
                      bool prefix = false) {
    std::string found;
    bool indexed = false;
    EXPECT_EQ(kSuccess, VisitFoldedKeyMatches(
                            table, FoldedText(words), prefix,
                            [&](std::span<const FieldView> values) {
                              found += "|" + std::string(values[0].text) + " " +
                                       std::string(values[1].text);
                              return true;
                            },
                            &indexed));
    return (indexed ? "indexed" : "scan") + found;
  }

  // "indexed" or "scan", then NAME FIRST of each record visited.
  std::string Found(const std::string& name, const std::string& words,
                    bool prefix) {
    const TableHandle table = Open(name);
    const std::string found = FoundIn(table, words, prefix);
    EXPECT_EQ(kSuccess, CloseTable(table));
    return found;
  }
};

TEST_F(FoldedIndexTest, AKeyedTableFindsFoldedValuesInTableOrder) {
  MakePeople("p");
  EXPECT_EQ("indexed|MULLER Cy|Müller Ann", Found("p", "muller", false));
  EXPECT_EQ("indexed|Berg Bo|Bergström Di", Found("p", "BERG", true));
  EXPECT_EQ("indexed", Found("p", "bergs", false));
  EXPECT_EQ("indexed|Bergström Di", Found("p", "bergstrom", false));
  // A table without key, or whose first key field is no text, has none.
  MakeTable("k", {{"NAME", "A20"}}, 0);
  EXPECT_EQ("scan", Found("k", "x", false));
  MakeTable("n", {{"ID", "N"}, {"NAME", "A20"}}, 1);
  EXPECT_EQ("scan", Found("n", "x", false));
}

TEST_F(FoldedIndexTest, AnOlderTableGainsItAtItsNextWrite) {
  MakePeople("p");
  ASSERT_EQ("", RawSql(Path("p.DB"), "DROP TABLE folded; DROP TABLE folding"));
  // Still a table, searched without the index.
  EXPECT_EQ("scan", Found("p", "muller", false));
  const TableHandle table = Open("p", false);
  EXPECT_EQ(kSuccess, Append(table, {"Muller", "Fy"}));
  EXPECT_EQ(kSuccess, CloseTable(table));
  EXPECT_EQ("indexed|MULLER Cy|Muller Fy|Müller Ann",
            Found("p", "MÜLLER", false));
}

// An import's rows go into the index at its commit; a search in between
// still finds them, and an abandoned import leaves none.
TEST_F(FoldedIndexTest, GatheredAppendsAreInTheIndexForEveryRead) {
  MakeTable("p", {{"NAME", "A20"}, {"FIRST", "A10"}}, 2);
  TableHandle table = Open("p", false);
  for (const char* last : {"Zoë", "zoe", "Berg", "ZOE"}) {
    EXPECT_EQ(kSuccess, Append(table, {last, "A"}));
  }
  std::string found;
  bool indexed = false;
  EXPECT_EQ(kSuccess, VisitFoldedKeyMatches(
                          table, "zoe", false,
                          [&](std::span<const FieldView> values) {
                            found += "|" + std::string(values[0].text);
                            return true;
                          },
                          &indexed));
  EXPECT_TRUE(indexed);
  EXPECT_EQ("|ZOE|Zoë|zoe", found);
  EXPECT_EQ(kSuccess, Append(table, {"Zoe", "B"}));
  EXPECT_EQ(kSuccess, AbandonTable(table));
  EXPECT_EQ("indexed", Found("p", "zoe", false));
  table = Open("p", false);
  EXPECT_EQ(kSuccess, Append(table, {"Zoe", "C"}));
  EXPECT_EQ(kSuccess, CloseTable(table));
  EXPECT_EQ("indexed|Zoe C", Found("p", "zoe", false));
}

// An import into a table without records makes the index at its commit in
// one pass: every save, and the close, leave it whole, also with appends
// after a save (then into a table with records) and after a search.
TEST_F(FoldedIndexTest, AnImportIntoANewTableLeavesTheIndexWholeAtEverySave) {
  MakeTable("p", {{"NAME", "A20"}, {"FIRST", "A10"}}, 2);
  TableHandle table = Open("p", false);
  for (const char* last : {"Zoë", "Berg", "ZOE"}) {
    EXPECT_EQ(kSuccess, Append(table, {last, "A"}));
  }
  EXPECT_EQ(kSuccess, SaveTable(table));
  EXPECT_EQ("indexed|ZOE A|Zoë A", Found("p", "zoe", false));
  EXPECT_EQ(kSuccess, Append(table, {"zoe", "B"}));
  EXPECT_EQ(kSuccess, CloseTable(table));
  EXPECT_EQ("indexed|ZOE A|Zoë A|zoe B", Found("p", "zoe", false));

  MakeTable("q", {{"NAME", "A20"}, {"FIRST", "A10"}}, 2);
  table = Open("q", false);
  EXPECT_EQ(kSuccess, Append(table, {"Émile", "A"}));
  // A search through the writer, before the commit.
  EXPECT_EQ("indexed|Émile A", FoundIn(table, "emile"));
  EXPECT_EQ(kSuccess, Append(table, {"EMILE", "B"}));
  EXPECT_EQ(kSuccess, SaveTable(table));
  EXPECT_EQ(kSuccess, CloseTable(table));
  EXPECT_EQ("indexed|EMILE B|Émile A", Found("q", "emile", false));
}

// Records appended many at a time get their rows of the index, into a
// table that holds records (a row each) and into a new one (made at the
// save); a key refused as existing gets none.
TEST_F(FoldedIndexTest, RecordsAppendedTogetherAreInTheIndex) {
  const auto append_together =
      [](TableHandle table,
         const std::vector<std::vector<std::string>>& batch) {
        std::vector<EngineResult> results(batch.size(), kInternalError);
        const HeldRecordStored stored = [&](int32_t number, std::string_view,
                                            EngineResult result) {
          results[static_cast<size_t>(number)] = result;
        };
        RecordHandle record = 0;
        EXPECT_EQ(kSuccess, OpenRecordBuffer(table, &record));
        for (size_t i = 0; i < batch.size(); ++i) {
          EXPECT_EQ(kSuccess, PutValues(table, record, batch[i]));
          EXPECT_EQ(kSuccess, HoldRecord(table, record, static_cast<int32_t>(i),
                                         "", stored));
          EXPECT_EQ(kSuccess, EmptyRecordBuffer(record));
        }
        EXPECT_EQ(kSuccess, AppendHeldRecords(table, stored));
        return results;
      };
  const std::vector<std::vector<std::string>> batch = {
      {"müller", "Al"}, {"Berg", "Bo"}, {"Muller", "Zed"}, {"müller", "Al"}};
  const std::vector<EngineResult> stored_first = {kSuccess, kSuccess, kSuccess,
                                                  kKeyExists};
  MakePeople("p");
  TableHandle table = Open("p", false);
  EXPECT_EQ(
      std::vector<EngineResult>({kSuccess, kKeyExists, kSuccess, kKeyExists}),
      append_together(table, batch));
  EXPECT_EQ("indexed|MULLER Cy|Muller Zed|Müller Ann|müller Al",
            FoundIn(table, "muller"));
  EXPECT_EQ(kSuccess, CloseTable(table));
  EXPECT_EQ("indexed|MULLER Cy|Muller Zed|Müller Ann|müller Al",
            Found("p", "muller", false));

  MakeTable("q", {{"NAME", "A20"}, {"FIRST", "A10"}}, 2);
  table = Open("q", false);
  EXPECT_EQ(stored_first, append_together(table, batch));
  EXPECT_EQ(kSuccess, CloseTable(table));
  EXPECT_EQ("indexed|Muller Zed|müller Al", Found("q", "muller", false));
}

TEST_F(FoldedIndexTest, ATableFoldedOtherwiseIsRebuiltNeverSearchedWrongly) {
  MakePeople("p");
  // As another folding would have made it: wrong rows, another version.
  ASSERT_EQ("", RawSql(Path("p.DB"),
                       "UPDATE folding SET version = 'older'; "
                       "UPDATE folded SET f = 'x'"));
  EXPECT_EQ("scan", Found("p", "muller", false));
  const TableHandle table = Open("p");
  EXPECT_EQ(kSuccess, Append(table, {"Zed", "Gu"}));
  EXPECT_EQ(kSuccess, CloseTable(table));
  EXPECT_EQ("indexed|MULLER Cy|Müller Ann", Found("p", "muller", false));
  EXPECT_EQ(FoldingVersion() + ";",
            RawSql(Path("p.DB"), "SELECT version FROM folding"));
}

TEST_F(FoldedIndexTest, TheTableCheckAcceptsExactlyTheIndex) {
  struct Case {
    const char* what;
    const char* sql;
  };
  const Case cases[] = {
      {"another index table",
       "DROP TABLE folded; CREATE TABLE folded(f TEXT NOT NULL, c1 TEXT NOT "
       "NULL, PRIMARY KEY(f, c1)) STRICT, WITHOUT ROWID"},
      {"the index without its folding", "DROP TABLE folding"},
      {"two foldings", "INSERT INTO folding VALUES('other')"},
      {"no folding row", "DELETE FROM folding"},
      {"an index of a table without key", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string("t") + std::to_string(&c - cases);
    if (c.sql == nullptr) {
      MakeTable(name, {{"NAME", "A20"}}, 0);
      ASSERT_EQ("",
                RawSql(Path(name + ".DB"),
                       "CREATE TABLE folding(version TEXT NOT NULL) STRICT"));
    } else {
      MakePeople(name);
      ASSERT_EQ("", RawSql(Path(name + ".DB"), c.sql));
    }
    TableHandle table = 0;
    EXPECT_EQ(kNotATable, OpenTable(Path(name), &table, 0, true));
  }
}

// A field that is not the first key field is read whole, the folding
// decided in the engine's query and remembered for each text beyond ASCII
// by the statement that asks: one open table, several searches.
TEST_F(FoldedIndexTest, AnotherFieldIsMatchedFoldedInTheQuery) {
  MakeTable("c", {{"NAME", "A20"}, {"CITY", "A20"}}, 1);
  TableHandle table = Open("c");
  for (const auto& [name, city] :
       std::vector<std::pair<std::string, std::string>>{{"Ann", "Zürich"},
                                                        {"Bo", "ZURICH"},
                                                        {"Cy", "Zürich"},
                                                        {"Di", "Zug"},
                                                        {"Ed", "Zürich"},
                                                        {"Fay", "Zu%"}}) {
    EXPECT_EQ(kSuccess, Append(table, {name, city}));
  }
  EXPECT_EQ(kSuccess, CloseTable(table));
  table = Open("c");
  const auto found = [&](const std::string& words, bool prefix) {
    std::string names;
    const EngineResult read =
        VisitFoldedMatches(table, 2, FoldedText(words), prefix,
                           [&](std::span<const FieldView> values) {
                             names += "|" + std::string(values[0].text);
                             return true;
                           });
    return std::to_string(read) + names;
  };
  struct Case {
    std::string words;
    bool prefix;
    std::string found;
  } const cases[] = {
      {"zurich", false, "0|Ann|Bo|Cy|Ed"},
      {"zu", true, "0|Ann|Bo|Cy|Di|Ed|Fay"},
      {"ZUG", false, "0|Di"},
      // The matcher of the last search must not answer for this one.
      {"zurichsee", true, "102"},
      {"zur", true, "0|Ann|Bo|Cy|Ed"},
      {"zu%", false, "0|Fay"},
      {"z_g", false, "102"},
      {"zurich", false, "0|Ann|Bo|Cy|Ed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.found, found(c.words, c.prefix)) << c.words;
  }
  EXPECT_EQ(kSuccess, CloseTable(table));
}

}  // namespace
}  // namespace gophertab::engine_test
