/*
 * Checks the text of a listing: the two ways to a record block against each other on a real table,
 * then labels and dates against fixed strings. The first test goes through the table twice, by
 * VisitRecords and by stepping the current record, and compares the blocks in order.
 */
#include "search/record_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/testing/temp_dir.h"
#include "common/testing/test_tables.h"

namespace gophertab {
namespace {

// The visitor's search lists records from VisitRecords: each block must be
// the one Seekwell lists from the record buffer.
TEST(RecordBlockOfViewsTest, GivesTheBytesOfRecordBlock) {
  testing::TempDir dir;
  const std::string table = dir.PathOf("T");
  // The rows hold values where the two ways could part: the ends of the number ranges, negative
  // numbers, the earliest year, a name outside ASCII, and a record with every field blank.
  testing::MakeTable(table,
                     {{"NAME", "A20"},
                      {"AMOUNT", "N"},
                      {"PRICE", "$"},
                      {"COUNT", "S"},
                      {"BORN", "D"}},
                     0,
                     {{"Ann", "-3", "2147483647", "-7", "1979-05-05"},
                      {"", "", "", "", ""},
                      {"Bö", "41", "-2147483647", "32767", "0001-01-01"}});
  ASSERT_EQ(kSuccess, InitEngine());
  TableHandle handle = 0;
  RecordHandle record = 0;
  ASSERT_EQ(kSuccess, OpenTable(table, &handle, 0, true));
  ASSERT_EQ(kSuccess, OpenRecordBuffer(handle, &record));
  // Both passes use this one list, so a difference between the blocks can come from the values
  // alone.
  const std::vector<ListedField> fields = ListedFields(handle);
  std::vector<std::string> from_views;
  ASSERT_EQ(kSuccess,
            VisitRecords(handle, [&](std::span<const FieldView> values) {
              // The block is built during the visit, while the views are at hand; returning true
              // goes on to the next record.
              from_views.push_back(RecordBlockOfViews(fields, values));
              return true;
            }));
  std::vector<std::string> from_buffer;
  // The loop ends at the first result other than kSuccess, be it the end of the table or a
  // failure. A pass cut short shows up as a shorter list in the comparison.
  for (EngineResult step = GotoFirstRecord(handle); step == kSuccess;
       step = GotoNextRecord(handle)) {
    from_buffer.push_back(RecordBlock(handle, record, fields));
  }
  EXPECT_EQ(from_buffer, from_views);
  // Two empty lists would also be equal, so the count shows that all three records were read.
  EXPECT_EQ(3u, from_views.size());
  EXPECT_EQ(kSuccess, CloseTable(handle));
  EXPECT_EQ(kSuccess, ExitEngine());
}

TEST(FieldLabelTest, PutsTheColonInColumn13OrOneBlankAfterALongName) {
  struct Case {
    std::string name;
    std::string label;
  };
  // Around the width of 12: 11 characters get one blank by the subtraction, 12 get one by the
  // minimum, which moves the colon to column 14.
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
  // Months 0 and 13 lie just outside the range on either side. Years 7 and 42 show that padding
  // stops at two digits and adds no century.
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
