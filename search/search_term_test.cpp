/*
 * Checks the three pure search-term functions against tables of inputs and expected results,
 * without calling the engine. Each test walks its table with EXPECT macros, so a failing case is
 * reported with its input and the remaining cases still run.
 */
#include "search/search_term.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/engine/engine.h"

namespace gophertab {
namespace {

// Brackets keep the word boundaries visible: {"a b"} gives "[a b]" but {"a", "b"} gives "[a][b]".
// An empty word that was not dropped would show as "[]".
std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += "[" + word + "]";
  return text;
}

TEST(CommandWordsTest, SplitsAtRunsOfControlCharactersAndBlanks) {
  struct Case {
    std::vector<std::string> args;
    std::string words;
  };
  // In "a\x01\x1f b" the codes 1, 31 and 32 form one run, so a single split results. The blank
  // also ends the hex escape, which would otherwise take in the b as a further digit. Code 127
  // lies above the range and stays in its word.
  const Case cases[] = {
      {.args = {}, .words = ""},
      {.args = {"PEOPLE", "NAME", "Smith"}, .words = "[PEOPLE][NAME][Smith]"},
      {.args = {"PEOPLE NAME  Smith\tJones"},
       .words = "[PEOPLE][NAME][Smith][Jones]"},
      {.args = {"", " ", "a\x01\x1f b", "c\r\n"}, .words = "[a][b][c]"},
      // Bytes above 127 are part of a word.
      {.args = {"M\xfcller\x7f"}, .words = "[M\xfcller\x7f]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.words, Joined(CommandWords(c.args))) << Joined(c.args);
  }
}

TEST(SearchRequestTest, JoinsWordsAndAppliesTheStarRule) {
  struct Case {
    std::vector<std::string> words;
    std::string term;
    int mode;
  };
  // The cut is made after joining: {"x", "*"} becomes "x *" and keeps the joining blank, while
  // {"a*", "b*"} loses everything from the first star on. No words and a lone star differ, giving
  // " " and "".
  const Case cases[] = {
      {.words = {}, .term = " ", .mode = kSearchFirst},
      {.words = {"Smith"}, .term = "Smith", .mode = kSearchFirst},
      {.words = {"Smith", "Jones"},
       .term = "Smith Jones",
       .mode = kSearchFirst},
      {.words = {"Smi*"}, .term = "Smi", .mode = kSearchClosest},
      {.words = {"van", "d*ijk"}, .term = "van d", .mode = kSearchClosest},
      {.words = {"a*", "b*"}, .term = "a", .mode = kSearchClosest},
      {.words = {"*"}, .term = "", .mode = kSearchClosest},
      {.words = {"x", "*"}, .term = "x ", .mode = kSearchClosest},
  };
  for (const Case& c : cases) {
    const SearchRequest request = SearchRequestFromWords(c.words);
    EXPECT_EQ(c.term, request.search_term) << Joined(c.words);
    EXPECT_EQ(c.mode, request.search_mode) << Joined(c.words);
  }
}

TEST(BeginsWithSearchTermTest, DecidesByBytesWithCase) {
  struct Case {
    std::string found;
    std::string term;
    bool passes;
  };
  // Empty found text fails even for the empty term, so a plain prefix test would not be enough.
  const Case cases[] = {
      {.found = "Smith", .term = "Smi", .passes = true},
      {.found = "Smith", .term = "Smith", .passes = true},
      {.found = "Smith", .term = "smi", .passes = false},
      {.found = "Smi", .term = "Smith", .passes = false},
      {.found = "Smith", .term = "", .passes = true},
      {.found = "", .term = "", .passes = false},
      {.found = "", .term = " ", .passes = false},
      {.found = " x", .term = " ", .passes = true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.passes, BeginsWithSearchTerm(c.found, c.term))
        << "'" << c.found << "' '" << c.term << "'";
  }
}

}  // namespace
}  // namespace gophertab
