/*
 * Checks the two pure text helpers of the listing, FieldLabel and DateText, against exact strings,
 * so no table has to be opened.
 */
#include "search/record_listing.h"

#include <gtest/gtest.h>

#include <string>

namespace gophertab {
namespace {

TEST(FieldLabelTest, PutsTheColonInColumn13OrOneBlankAfterALongName) {
  struct Case {
    std::string name;
    std::string label;
  };
  // The names have 4, 0, 11, 12 and 25 characters. At 11 the padding to column 12 is itself one
  // blank; from 12 on the minimum of one takes over and the colon moves right.
  const Case cases[] = {
      {.name = "NAME", .label = "NAME        : "},
      {.name = "", .label = "            : "},
      {.name = "ELEVENCHARS", .label = "ELEVENCHARS : "},
      {.name = "TWELVECHARS!", .label = "TWELVECHARS! : "},
      {.name = "TWENTY_FIVE_CHARACTERS_AB",
       .label = "TWENTY_FIVE_CHARACTERS_AB : "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.label, FieldLabel(c.name));
}

TEST(DateTextTest, PadsDayAndShortYearsAndNamesTheMonth) {
  struct Case {
    uint16_t year, month, day;
    std::string text;
  };
  // Months 0 and 13 lie just outside the valid range. Year 7 is padded to "07", while a year of
  // four digits stays whole.
  const Case cases[] = {
      {.year = 1993, .month = 3, .day = 5, .text = "05 Mar 1993"},
      {.year = 1992, .month = 1, .day = 1, .text = "01 Jan 1992"},
      {.year = 1993, .month = 12, .day = 31, .text = "31 Dec 1993"},
      {.year = 7, .month = 6, .day = 10, .text = "10 Jun 07"},
      {.year = 42, .month = 9, .day = 2, .text = "02 Sep 42"},
      {.year = 9999, .month = 11, .day = 30, .text = "30 Nov 9999"},
      {.year = 0, .month = 0, .day = 0, .text = "00 ??? 00"},
      {.year = 2000, .month = 13, .day = 1, .text = "01 ??? 2000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, DateText(c.year, c.month, c.day)) << c.text;
  }
}

}  // namespace
}  // namespace gophertab
