/*
 * Checks how a type text maps to a field kind, and that field lists and field values come back
 * from real engine tables as they were defined and stored. The table tests build a small table
 * through the engine fixture, open it and compare the results of FieldsOfTable and ReadField with
 * what was put in.
 */
#include "common/table_layout.h"

#include <optional>
#include <string>

#include "common/engine/engine.h"
#include "common/engine/engine_test_util.h"
#include "common/engine/field_kind.h"
#include "gtest/gtest.h"

namespace gophertab {
namespace {

TEST(FieldKindOfTest, LooksOnlyAtTheFirstCharacter) {
  struct Case {
    std::string type;
    std::optional<FieldKind> kind;
  };
  // Covers text after the first character (\"Dx\"), a letter without its width (\"A\"), the wrong
  // case (\"a25\"), an unknown letter and the empty text. The last three kinds of input must give
  // no kind.
  const Case cases[] = {
      {.type = "A25", .kind = FieldKind::kAlpha},
      {.type = "A", .kind = FieldKind::kAlpha},
      {.type = "N", .kind = FieldKind::kNumber},
      {.type = "$", .kind = FieldKind::kCurrency},
      {.type = "S", .kind = FieldKind::kShort},
      {.type = "D", .kind = FieldKind::kDate},
      {.type = "Dx", .kind = FieldKind::kDate},
      {.type = "a25", .kind = std::nullopt},
      {.type = "C", .kind = std::nullopt},
      {.type = "", .kind = std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.kind, FieldKindOf(c.type)) << c.type;
}

class TableLayoutTest : public engine_test::EngineTest {};

TEST_F(TableLayoutTest, GivesNameTypeAndKindOfEveryField) {
  MakeTable("t", {{"Name", "A10"}, {"Born", "D"}, {"Paid", "$"}}, 0);
  const TableHandle table = Open("t");
  const std::vector<TableField> fields = FieldsOfTable(table);
  ASSERT_EQ(3u, fields.size());
  EXPECT_EQ("Name", fields[0].name);
  EXPECT_EQ("A10", fields[0].type);
  EXPECT_EQ(FieldKind::kAlpha, fields[0].kind);
  EXPECT_EQ("Born", fields[1].name);
  EXPECT_EQ(FieldKind::kDate, fields[1].kind);
  EXPECT_EQ("$", fields[2].type);
  EXPECT_EQ(FieldKind::kCurrency, fields[2].kind);
  // Only one table was opened here, so the next number is no open table and the failing count must
  // come out as an empty list.
  EXPECT_TRUE(FieldsOfTable(table + 1).empty());  // Not a handle: no fields.
}

TEST_F(TableLayoutTest, ReadsEachKindAndBlankFields) {
  MakeTable("t", {{"T", "A5"}, {"N", "N"}, {"S", "S"}, {"D", "D"}}, 0);
  const TableHandle table = Open("t");
  RecordHandle record = 0;
  ASSERT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  int32_t date = 0;
  ASSERT_EQ(kSuccess, EncodeDate(1, 24, 1993, &date));
  // Field 3 is deliberately given no value, so that the kShort read below meets a field that is
  // still blank.
  ASSERT_EQ(kSuccess, PutAlpha(record, 1, "Berg"));
  ASSERT_EQ(kSuccess, PutLong(record, 2, -12));
  // A date is stored as the day number from EncodeDate, so reading it back also exercises
  // DecodeDate.
  ASSERT_EQ(kSuccess, PutLong(record, 4, date));

  EXPECT_EQ("Berg", ReadField(record, 1, FieldKind::kAlpha).text);
  EXPECT_EQ(-12, ReadField(record, 2, FieldKind::kNumber).number);
  const FieldReading day = ReadField(record, 4, FieldKind::kDate);
  EXPECT_EQ("1993 1 24", std::to_string(day.year) + " " +
                             std::to_string(day.month) + " " +
                             std::to_string(day.day));
  // Blank fields, and a field of no kind.
  EXPECT_EQ(0, ReadField(record, 3, FieldKind::kShort).number);
  ASSERT_EQ(kSuccess, PutAlpha(record, 1, ""));
  EXPECT_EQ("", ReadField(record, 1, FieldKind::kAlpha).text);
  // Putting the empty text blanks a field of another type too, here the date set above.
  ASSERT_EQ(kSuccess, PutAlpha(record, 4, ""));
  const FieldReading no_day = ReadField(record, 4, FieldKind::kDate);
  EXPECT_EQ(0, no_day.year + no_day.month + no_day.day);
  // Field 2 still holds -12, so an empty text and a 0 show that without a kind the stored value is
  // not read.
  EXPECT_EQ("", ReadField(record, 2, std::nullopt).text);
  EXPECT_EQ(0, ReadField(record, 2, std::nullopt).number);
}

}  // namespace
}  // namespace gophertab
