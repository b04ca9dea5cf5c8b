/*
 * Puts queries through GlueQueryFromText and compares the outcome as one line of text, so that
 * kind and names are checked together.
 */
#include "search/glue_query.h"

#include <gtest/gtest.h>

#include <string>

namespace gophertab {
namespace {

// The query as "search TABLE FIELD", "copy NAME" or "refused".
std::string Read(const std::string& query) {
  const GlueQuery read = GlueQueryFromText(query);
  switch (read.kind) {
    case GlueQuery::Kind::kSearch:
      return "search " + read.table + " " + read.field;
    case GlueQuery::Kind::kResultCopy:
      return "copy " + read.copy_name;
    case GlueQuery::Kind::kRefused:
      break;
  }
  return "refused";
}

TEST(GlueQueryTest, TwoPlainNamesOrAResultLinkAndNothingElse) {
  // Cases below damage this valid name in one place: a dot in front shifts the 16 digits, and
  // cutting 4 bytes takes off ".TXT".
  const std::string copy =
      "0005f1c2a3b4c5d6-00001092-PEOPLE-NAME-0123456789abcdef.TXT";
  struct Case {
    std::string query;
    std::string read;
  };
  // Blanks are dropped between the names but not around them: a blank in front makes the table
  // empty, and one at the end stays in the field, which is then no plain name. The names of 64 and
  // 65 letters stand on both sides of kMaxGlueNameLength.
  const Case cases[] = {
      {"PEOPLE NAME", "search PEOPLE NAME"},
      {"data.v2 first_name", "search data.v2 first_name"},
      {"PEOPLE   NAME", "search PEOPLE NAME"},
      {"R:" + copy, "copy " + copy},
      // A table called R is searched like any other.
      {"R NAME", "search R NAME"},
      {"", "refused"},
      {"PEOPLE", "refused"},
      {"PEOPLE NAME extra", "refused"},
      {"PEOPLE NAME ", "refused"},
      {" PEOPLE NAME", "refused"},
      {"../tables/PEOPLE NAME", "refused"},
      {"/etc/passwd NAME", "refused"},
      {".hidden NAME", "refused"},
      {"-rf NAME", "refused"},
      {"PEOPLE NA\tME", "refused"},
      {"PEOPLE NAME\r\n", "refused"},
      {std::string(65, 'T') + " NAME", "refused"},
      {std::string(64, 'T') + " NAME",
       "search " + std::string(64, 'T') + " NAME"},
      // A result link names a copy in the results directory and nothing else.
      {"R:../RESULTS.TXT", "refused"},
      {"R:/etc/passwd", "refused"},
      {"R:." + copy, "refused"},
      {"R:" + copy.substr(0, copy.size() - 4), "refused"},
      {"R:0005f1c2a3b4c5d6-x/../../y.TXT", "refused"},
      {"R:0005F1C2A3B4C5D6-x.TXT", "refused"},
      {"R:RESULTS.TXT", "refused"},
      {"R:", "refused"},
  };
  for (const Case& c : cases) {
    // The quotes make blanks at the ends of a failing query visible.
    EXPECT_EQ(c.read, Read(c.query)) << "query '" << c.query << "'";
  }
}

}  // namespace
}  // namespace gophertab
