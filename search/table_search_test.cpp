/*
 * Runs SearchTable against a small table and checks both what it reports and which records it
 * lists, for the visitor's kind of search and for Seekwell's. The fixture makes the table and
 * starts the engine anew for each test. Its Search helper performs one search and flattens
 * outcome, engine code, record count and names into one string, so that a case is a single text
 * comparison. The table searched is whichever one table_ names at the time of the call.
 */
#include "search/table_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/testing/temp_dir.h"
#include "common/testing/test_tables.h"
#include "search/search_term.h"

namespace gophertab {
namespace {

using testing::TempDir;

class TableSearchTest : public ::testing::Test {
 protected:
  TableSearchTest() {
    // Berg and Øster share a date and an amount, Müller and MULLER differ only in case and accent,
    // and there is a blank in each of NAME, BORN and AMOUNT. The expected strings of the tests
    // rest on these values and on the order of the rows.
    testing::MakeTable(
        table_,
        {{"NAME", "A20"}, {"CITY", "A20"}, {"BORN", "D"}, {"AMOUNT", "N"}}, 0,
        {{"Berg", "Oslo", "1979-05-05", "10"},
         {"Müller", "Warsaw", "1980-01-02", "20"},
         {"Bergström", "Wäll", "", "30"},
         {"Øster", "Warszawa", "1979-05-05", "10"},
         {"MULLER", "Lyon", "1970-12-31", "40"},
         {"", "Bergen", "1979-05-06", ""}});
    EXPECT_EQ(kSuccess, InitEngine());
  }
  // The body runs before the members are destroyed, so the engine is stopped while dir_ still
  // exists.
  ~TableSearchTest() override { EXPECT_EQ(kSuccess, ExitEngine()); }

  // The outcome and the NAME of every record listed, in order.
  std::string Search(SearchKind kind, const std::string& field,
                     const std::string& words) {
    const std::string args[] = {words};
    const std::vector<std::string> split = CommandWords(args);
    std::string names;
    const SearchResult result = SearchTable(
        {.table = table_, .field = field, .words = split, .kind = kind},
        [&](std::string_view block) {
          // The value on the block's first line starts at offset 14 and runs to the first CR: with
          // the CR at 18 the name has 18 - 14 = 4 characters, as Berg does.
          const std::string_view name = block.substr(14, block.find('\r') - 14);
          names += "|" + std::string(name);
        });
    // Indexed by the outcome's number, so the texts must keep the order of the enumerators, with
    // one text for each.
    static constexpr const char* kOutcomes[] = {
        "listed",        "no match",       "no such table", "not a table",
        "no such field", "illegal number", "illegal date",  "engine stop"};
    std::string text = kOutcomes[static_cast<int>(result.outcome)];
    // Success and a zero count add nothing to the text, which makes "no match" and "no match 89"
    // two different results.
    if (result.code != kSuccess) text += " " + std::to_string(result.code);
    if (result.records != 0) text += " " + std::to_string(result.records);
    return text + names;
  }

  TempDir dir_;
  // Initialized from dir_, which must therefore stay declared before it.
  std::string table_ = dir_.PathOf("PEOPLE");
};

TEST_F(TableSearchTest, TheVisitorsSearchFoldsCaseAndAccentsAndReadsDates) {
  struct Case {
    SearchKind kind = SearchKind::kVisitor;
    std::string field;
    std::string words;
    std::string found;
  };
  // Folding takes ä, ö and ü to their plain letters but leaves Ø a letter of its own: "oster" does
  // not find Øster. All the accepted forms of 5 May 1979 lead to the same two records. A valid
  // date that no record holds gives "no match" without a code, while a text not found gives 89.
  const Case cases[] = {
      {.field = "NAME", .words = "berg", .found = "listed 1|Berg"},
      {.field = "NAME", .words = "BERG", .found = "listed 1|Berg"},
      {.field = "NAME", .words = "Muller", .found = "listed 2|Müller|MULLER"},
      {.field = "NAME", .words = "müller", .found = "listed 2|Müller|MULLER"},
      {.field = "NAME", .words = "bergstrom", .found = "listed 1|Bergström"},
      {.field = "NAME", .words = "ØSTER", .found = "listed 1|Øster"},
      {.field = "NAME", .words = "oster", .found = "no match 89"},
      // A prefix lists every value that begins with it, in table order.
      {.field = "NAME", .words = "berg*", .found = "listed 2|Berg|Bergström"},
      {.field = "NAME", .words = "B*", .found = "listed 2|Berg|Bergström"},
      {.field = "CITY", .words = "war*", .found = "listed 2|Müller|Øster"},
      {.field = "CITY",
       .words = "WA*",
       .found = "listed 3|Müller|Bergström|Øster"},
      {.field = "CITY", .words = "wall", .found = "listed 1|Bergström"},
      // SQL's wildcards '%' and '_' in the words are letters like any other.
      {.field = "CITY", .words = "w_rsaw", .found = "no match 89"},
      {.field = "CITY", .words = "%", .found = "no match 89"},
      {.field = "CITY", .words = "%*", .found = "no match 89"},
      {.field = "NAME",
       .words = "Bergströmbergströmbergström",
       .found = "no match 89"},
      {.field = "NAME", .words = "Nobody", .found = "no match 89"},
      // Blank values match nothing, not even every prefix.
      {.field = "NAME",
       .words = "*",
       .found = "listed 5|Berg|Müller|Bergström|Øster|MULLER"},
      // A date as the listing shows it, in ISO 8601, as eight digits or as
      // the day number.
      {.field = "BORN", .words = "05 May 1979", .found = "listed 2|Berg|Øster"},
      {.field = "BORN", .words = "5 may 1979", .found = "listed 2|Berg|Øster"},
      {.field = "BORN", .words = "1979-05-05", .found = "listed 2|Berg|Øster"},
      {.field = "BORN", .words = "19790505", .found = "listed 2|Berg|Øster"},
      {.field = "BORN", .words = "722574", .found = "listed 2|Berg|Øster"},
      {.field = "BORN", .words = "1999-01-01", .found = "no match"},
      {.field = "BORN", .words = "31 Feb 1979", .found = "illegal date"},
      {.field = "BORN", .words = "yesterday", .found = "illegal date"},
      // Numbers as Seekwell searches them.
      {.field = "AMOUNT", .words = "10", .found = "listed 2|Berg|Øster"},
      {.field = "AMOUNT", .words = "abc", .found = "illegal number"},
      // Seekwell's own search is unchanged: case and accents count.
      {.kind = SearchKind::kSeekwell,
       .field = "NAME",
       .words = "berg",
       .found = "no match 89"},
      {.kind = SearchKind::kSeekwell,
       .field = "BORN",
       .words = "19790505",
       .found = "engine stop 43"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.found, Search(c.kind, c.field, c.words))
        << c.field << " " << c.words;
  }
}

// The unknown field is tried first, while table_ still names the good table; the later searches
// point it elsewhere. JUNK.DB is named without its extension.
TEST_F(TableSearchTest, ChecksTableAndFieldFirst) {
  dir_.WriteFile("JUNK.DB", "not a table");
  EXPECT_EQ("no such field", Search(SearchKind::kVisitor, "NOFIELD", "x"));
  table_ = dir_.PathOf("NOSUCH");
  EXPECT_EQ("no such table", Search(SearchKind::kVisitor, "NAME", "x"));
  table_ = dir_.PathOf("JUNK");
  EXPECT_EQ("not a table", Search(SearchKind::kVisitor, "NAME", "x"));
}

}  // namespace
}  // namespace gophertab
