// The view that names a table's fields for any SQLite reader: its text,
// the values it shows, and when the engine makes or replaces it.

#include <filesystem>
#include <string>
#include <vector>

#include "common/engine/engine_test_util.h"

namespace gophertab::engine_test {
namespace {

// Every view of a table file as "name: sql;".
std::string Views(const std::string& file) {
  // Each row comes back ended by ';', so a file without views gives "" and a second view would
  // show up as further text.
  return RawSql(file,
                "SELECT name || ': ' || sql FROM sqlite_schema"
                " WHERE type = 'view' ORDER BY name");
}

// The view's rows, each value as SQL's quote() gives it (NULL, 'text',
// numbers), values joined by '|'.
std::string ViewRows(const std::string& file, const std::string& view,
                     const std::vector<std::string>& columns) {
  // Builds, for NAME and AGE, "quote(NAME) || '|' || quote(AGE)". quote() turns NULL into the text
  // NULL; a bare NULL would make the whole joined row NULL.
  std::string select;
  for (const std::string& column : columns) {
    if (!select.empty()) select += " || '|' || ";
    select += "quote(" + column + ")";
  }
  // No ORDER BY here: the row order the tests check is the one the view itself gives.
  return RawSql(file, "SELECT " + select + " FROM " + view);
}

class EngineViewTest : public EngineTest {};

TEST_F(EngineViewTest, ANewTableHasAViewNamedAfterItWithTheFieldNames) {
  MakeTable("PEOPLE",
            {{"NAME", "A20"},
             {"AGE", "S"},
             {"SCORE", "N"},
             {"PAY", "$"},
             {"BORN", "D"}},
            1);
  EXPECT_EQ(Views(Path("PEOPLE.DB")),
            "PEOPLE: CREATE VIEW \"PEOPLE\"(\"NAME\", \"AGE\", \"SCORE\", "
            "\"PAY\", \"BORN\") AS SELECT NULLIF(c1, ''), NULLIF(c2, -32768), "
            "NULLIF(c3, -9e999), NULLIF(c4, -9e999), "
            "date(NULLIF(c5, 0) + 1721424.5) FROM records ORDER BY c1;");
}

TEST_F(EngineViewTest, ShowsBlanksAsNullNumbersAsNumbersAndDatesAsIsoText) {
  MakeTable("PEOPLE",
            {{"NAME", "A20"},
             {"AGE", "S"},
             {"SCORE", "N"},
             {"PAY", "$"},
             {"BORN", "D"}},
            1);
  TableHandle table = Open("PEOPLE", false);
  // Day numbers: 1 is 0001-01-01, 727587 is 1993-01-24, 3652059 the last.
  ASSERT_EQ(kSuccess, Append(table, {"Berg", "12", "-17", "1250", "727587"}));
  ASSERT_EQ(kSuccess, Append(table, {"", "", "", "", ""}));
  // Values next to a blank must not turn into NULL: -32767 is one above the S blank, and 0 is
  // blank for a date but a plain number for N.
  ASSERT_EQ(kSuccess, Append(table, {"Abel", "-32767", "0", "-3", "1"}));
  ASSERT_EQ(kSuccess,
            Append(table, {"Zorn", "32767", "2147483647", "0", "3652059"}));
  ASSERT_EQ(kSuccess, CloseTable(table));
  // typeof() tells the stored class, which the digits alone may not: AGE is an integer, SCORE a
  // real even when whole, hence -17.0.
  EXPECT_EQ(ViewRows(Path("PEOPLE.DB"), "PEOPLE",
                     {"NAME", "AGE", "SCORE", "PAY", "BORN", "typeof(AGE)",
                      "typeof(SCORE)"}),
            // Key order: the blank key first.
            "NULL|NULL|NULL|NULL|NULL|'null'|'null';"
            "'Abel'|-32767|0.0|-3.0|'0001-01-01'|'integer'|'real';"
            "'Berg'|12|-17.0|1250.0|'1993-01-24'|'integer'|'real';"
            "'Zorn'|32767|2147483647.0|0.0|'9999-12-31'|'integer'|'real';");
}

TEST_F(EngineViewTest, ATableWithoutKeyShowsItsRecordsInTheOrderAdded) {
  MakeTable("LOG", {{"WHAT", "A10"}}, 0);
  TableHandle table = Open("LOG", false);
  // The blank stands third on purpose: sorted by value it would come first, as in the keyed table
  // above.
  for (const char* what : {"zeta", "alpha", "", "mu"}) {
    ASSERT_EQ(kSuccess, Append(table, {what}));
  }
  ASSERT_EQ(kSuccess, CloseTable(table));
  EXPECT_EQ(ViewRows(Path("LOG.DB"), "LOG", {"WHAT"}),
            "'zeta';'alpha';NULL;'mu';");
}

TEST_F(EngineViewTest, NamesThatLookLikeSqlStayNames) {
  // The field named "c1" is the fourth, so its values are stored in column c4. The view must show
  // 'w' for it, not the 'q' that the stored c1 holds.
  const std::vector<Field> fields = {{"a\"b", "A5"},
                                     {"x; DROP TABLE records;--", "S"},
                                     {"[c]", "N"},
                                     {"c1", "A5"},
                                     {"select", "D"}};
  MakeTable("O\"DD;]", fields, 1);
  TableHandle table = Open("O\"DD;]", false);
  ASSERT_EQ(kSuccess, Append(table, {"q", "7", "8", "w", "727587"}));
  ASSERT_EQ(kSuccess, CloseTable(table));
  // Inside a quoted SQL name a double quote is written twice, so the view O"DD;] is asked for as
  // "O""DD;]".
  EXPECT_EQ(ViewRows(Path("O\"DD;].DB"), "\"O\"\"DD;]\"",
                     {"\"a\"\"b\"", "\"x; DROP TABLE records;--\"", "\"[c]\"",
                      "\"c1\"", "\"select\""}),
            "'q'|7|8.0|'w'|'1993-01-24';");
  // The records table still answers with its one row, so the DROP TABLE in the field name was
  // never run as SQL.
  EXPECT_EQ(RawSql(Path("O\"DD;].DB"), "SELECT count(*) FROM records"), "1;");
}

TEST_F(EngineViewTest, NamesTheFileUsesItselfGetNoView) {
  for (const char* name :
       {"records", "CATALOGUE", "catalogue_header", "sqlite_x", "data/",
        // Regression: the view of a keyed table FOLDED clashed with the
        // folded index's table, and Tabform failed.
        "FOLDED", "folding"}) {
    SCOPED_TRACE(name);
    std::filesystem::create_directory(Path("data"));
    MakeTable(name, {{"NAME", "A5"}}, 1);
    EXPECT_EQ(Views(Path(name) + ".DB"), "");
    TableHandle table = Open(name, false);
    EXPECT_EQ(kSuccess, Append(table, {"a"}));
    EXPECT_EQ(kSuccess, CloseTable(table));
    EXPECT_EQ(Views(Path(name) + ".DB"), "");
  }
}

TEST_F(EngineViewTest, ATableWithoutViewGetsItWhenOpenedForWritingOnly) {
  MakeTable("OLD", {{"NAME", "A5"}}, 1);
  const std::string file = Path("OLD.DB");
  const std::string view = Views(file);
  // Leaves the file as a table made before views existed.
  ASSERT_EQ(RawSql(file, "DROP VIEW OLD"), "");

  TableHandle table = Open("OLD", true);  // Read as Seekwell and Tabdump do.
  ASSERT_EQ(kSuccess, CloseTable(table));
  EXPECT_EQ(Views(file), "");

  table = Open("OLD", false);  // Written as Tabfill does.
  ASSERT_EQ(kSuccess, CloseTable(table));
  EXPECT_EQ(Views(file), view);
}

TEST_F(EngineViewTest, ARenamedTableGetsItsNewNameFromItsNextWriter) {
  MakeTable("A", {{"NAME", "A5"}}, 1);
  std::filesystem::rename(Path("A.DB"), Path("B.DB"));
  TableHandle table = Open("B", true);
  ASSERT_EQ(kSuccess, CloseTable(table));
  EXPECT_EQ(Views(Path("B.DB")).substr(0, 3), "A: ");

  table = Open("B", false);
  ASSERT_EQ(kSuccess, Append(table, {"x"}));
  ASSERT_EQ(kSuccess, CloseTable(table));
  EXPECT_EQ(Views(Path("B.DB")),
            "B: CREATE VIEW \"B\"(\"NAME\") AS SELECT NULLIF(c1, '') FROM "
            "records ORDER BY c1;");
  EXPECT_EQ(ViewRows(Path("B.DB"), "B", {"NAME"}), "'x';");
}

TEST_F(EngineViewTest, GivingTheTableItsKeyOrdersTheViewByIt) {
  const std::vector<std::string> names = {"N", "M"};
  const std::vector<std::string> types = {"A5", "S"};
  ASSERT_EQ(kSuccess, CreateTable(Path("K"), 2, names, types));
  EXPECT_TRUE(Views(Path("K.DB")).ends_with(" FROM records ORDER BY seq;"));
  const std::vector<FieldHandle> handles = {1, 2};
  ASSERT_EQ(kSuccess, AddPrimaryKey(Path("K"), 2, handles, 0));
  EXPECT_TRUE(Views(Path("K.DB")).ends_with(" FROM records ORDER BY c1, c2;"));
  TableHandle table = Open("K", false);
  ASSERT_EQ(kSuccess, Append(table, {"b", "2"}));
  ASSERT_EQ(kSuccess, Append(table, {"a", "9"}));
  ASSERT_EQ(kSuccess, Append(table, {"a", "3"}));
  ASSERT_EQ(kSuccess, CloseTable(table));
  EXPECT_EQ(ViewRows(Path("K.DB"), "K", {"N", "M"}), "'a'|3;'a'|9;'b'|2;");
}

// Regression: the view had no ORDER BY, so its rows came in table order
// only as long as SQLite's plan gave them so; with
// reverse_unordered_selects they came reversed.
TEST_F(EngineViewTest, ListsTheRecordsInTableOrderWhateverThePlan) {
  MakeTable("KEYED", {{"NAME", "A10"}, {"N", "S"}}, 1);
  MakeTable("LOG", {{"WHAT", "A10"}}, 0);
  TableHandle keyed = Open("KEYED", false);
  TableHandle log = Open("LOG", false);
  for (const char* name : {"mu", "alpha", "zeta", ""}) {
    ASSERT_EQ(kSuccess, Append(keyed, {name, "1"}));
    ASSERT_EQ(kSuccess, Append(log, {name}));
  }
  ASSERT_EQ(kSuccess, CloseTable(keyed));
  ASSERT_EQ(kSuccess, CloseTable(log));
  for (const char* plan : {"OFF", "ON"}) {
    SCOPED_TRACE(plan);
    const std::string pragma =
        std::string("PRAGMA reverse_unordered_selects=") + plan + "; ";
    EXPECT_EQ(
        RawSql(Path("KEYED.DB"), pragma + "SELECT quote(NAME) FROM KEYED"),
        "NULL;'alpha';'mu';'zeta';");
    EXPECT_EQ(RawSql(Path("LOG.DB"), pragma + "SELECT quote(WHAT) FROM LOG"),
              "'mu';'alpha';'zeta';NULL;");
  }
}

// The view as the engine made it before it had an ORDER BY is read as the
// table's own, and its next writer replaces it; any other text is not the
// engine's.
TEST_F(EngineViewTest, AnUnorderedViewIsReadAndReplacedByTheNextWriter) {
  MakeTable("OLD", {{"NAME", "A5"}}, 1);
  const std::string file = Path("OLD.DB");
  const std::string view = Views(file);
  const std::string unordered =
      "CREATE VIEW \"OLD\"(\"NAME\") AS SELECT NULLIF(c1, '') FROM records";
  // The view a new table gets is not the old one, so that its coming back
  // below shows the replacement.
  ASSERT_EQ(view, "OLD: " + unordered + " ORDER BY c1;");
  ASSERT_EQ(RawSql(file, "DROP VIEW OLD; " + unordered), "");

  TableHandle table = Open("OLD", true);  // Read as Seekwell and Tabdump do.
  ASSERT_EQ(kSuccess, CloseTable(table));
  EXPECT_EQ(Views(file), "OLD: " + unordered + ";");

  table = Open("OLD", false);  // Written as Tabfill does.
  ASSERT_EQ(kSuccess, CloseTable(table));
  EXPECT_EQ(Views(file), view);

  for (const std::string& other :
       {unordered + " ORDER BY c1 DESC", unordered + " ORDER BY seq",
        unordered + " WHERE c1 <> 'x' ORDER BY c1"}) {
    SCOPED_TRACE(other);
    ASSERT_EQ(RawSql(file, "DROP VIEW OLD; " + other), "");
    TableHandle refused = 0;
    EXPECT_EQ(kNotATable, OpenTable(Path("OLD"), &refused, 0, true));
    EXPECT_EQ(kNotATable, OpenTable(Path("OLD"), &refused, 0, false));
  }
}

}  // namespace
}  // namespace gophertab::engine_test
