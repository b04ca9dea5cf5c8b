/*
 * Checks number and date parsing, the writing of both, the typing of a whole column and the
 * storing of values in a record. The first four tests call the functions directly without starting
 * the engine, though the date test uses its DecodeDate. The PutCsvValueTest fixture starts the
 * engine and opens a record buffer on a new table, because PutCsvValue needs real field handles.
 * Each test walks a local table of cases, and what is written is read back where a reader exists.
 */
#include "tabletools/csv_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/testing/temp_dir.h"

namespace gophertab {
namespace {

// Form and number are expected separately because they can differ: 400 nines have the form of a
// number, yet no double holds them, so IsCsvNumberForm is true while ParseCsvNumber is false.
TEST(CsvValuesTest, Numbers) {
  struct Case {
    std::string text;
    bool form;
    bool number;
    double value;
  } cases[] = {
      {"12", true, true, 12},
      {"12.50", true, true, 12.5},
      {"-12.5", true, true, -12.5},
      {"+7", true, true, 7},
      {".5", true, true, 0.5},
      {"7.", true, true, 7},
      {"007", true, true, 7},
      {"0.1", true, true, 0.1},
      {"", false, false, 0},
      {"-", false, false, 0},
      {".", false, false, 0},
      {"1.2.3", false, false, 0},
      {"1e5", false, false, 0},
      {" 12", false, false, 0},
      {"12 ", false, false, 0},
      {"1,5", false, false, 0},
      {"--1", false, false, 0},
      {"0x10", false, false, 0},
      {"inf", false, false, 0},
      {"nan", false, false, 0},
      {std::string(400, '9'), true, false, 0},  // Beyond a double.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.form, IsCsvNumberForm(c.text));
    // No case expects -1, so a parse that returned true without storing a value would fail the
    // comparison below.
    double value = -1;
    EXPECT_EQ(c.number, ParseCsvNumber(c.text, &value));
    if (c.number) {
      EXPECT_EQ(c.value, value);
    }
  }
}

TEST(CsvValuesTest, NumbersAreWrittenInFixedNotationAndReadBackExactly) {
  struct Case {
    double value;
    const char* written;
  } cases[] = {
      {12.5, "12.5"},
      {1250, "1250"},
      {0.1, "0.1"},
      {-3, "-3"},
      {0, "0"},
      {1e20, "100000000000000000000"},
      {1e-7, "0.0000001"},
      {0.1 + 0.2, "0.30000000000000004"},
  };
  // The comparison is exact, with no tolerance: 0.1 + 0.2 must be written with all 17 significant
  // digits, since "0.3" would read back as a different double.
  for (const Case& c : cases) {
    std::string text;
    AppendCsvNumber(c.value, &text);
    EXPECT_EQ(c.written, text);
    double back = 0;
    EXPECT_TRUE(ParseCsvNumber(text, &back));
    EXPECT_EQ(c.value, back);
  }
  // The finite double furthest below zero has 309 digits before the point, which with the '-'
  // makes 310 characters, so the length is checked and not the text.
  std::string largest;
  AppendCsvNumber(-1.7976931348623157e308, &largest);
  EXPECT_EQ(310u, largest.size());
  double back = 0;
  EXPECT_TRUE(ParseCsvNumber(largest, &back));
  EXPECT_EQ(-1.7976931348623157e308, back);
}

TEST(CsvValuesTest, Dates) {
  struct Case {
    const char* text;
    bool date;
    int16_t year, month, day;
  } cases[] = {
      {"1979-05-05", true, 1979, 5, 5},     {"19790505", true, 1979, 5, 5},
      {"0001-01-01", true, 1, 1, 1},        {"9999-12-31", true, 9999, 12, 31},
      {"2024-02-29", true, 2024, 2, 29},    {"2023-02-29", false, 0, 0, 0},
      {"20230229", false, 0, 0, 0},         {"0000-01-01", false, 0, 0, 0},
      {"1979-13-01", false, 0, 0, 0},       {"1979-5-5", false, 0, 0, 0},
      {"1979/05/05", false, 0, 0, 0},       {"05.05.1979", false, 0, 0, 0},
      {"1979050", false, 0, 0, 0},          {"197905050", false, 0, 0, 0},
      {"1979-05-05T10:00", false, 0, 0, 0}, {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t day_number = 0;
    // A mismatch ends the test here, because the steps below decode day_number, which means
    // nothing after a refused parse.
    ASSERT_EQ(c.date, ParseCsvDate(c.text, &day_number));
    if (!c.date) continue;
    int16_t month = 0, day = 0, year = 0;
    // DecodeDate takes month, day, year, while AppendCsvDate below takes year first; all are
    // int16_t, so the compiler would not notice a swap.
    ASSERT_EQ(kSuccess, DecodeDate(day_number, &month, &day, &year));
    EXPECT_EQ(c.year, year);
    EXPECT_EQ(c.month, month);
    EXPECT_EQ(c.day, day);
    std::string written;
    AppendCsvDate(year, month, day, &written);
    // Compares the date as one number, with the parts cut from the fixed places 0, 5 and 8: 1979 *
    // 10000 + 5 * 100 + 5 is 19790505. The places hold only when the year is padded to four
    // digits, as in 0001-01-01, which gives 10101.
    EXPECT_EQ(c.year * 10000 + c.month * 100 + c.day,
              std::stoi(written.substr(0, 4) + written.substr(5, 2) +
                        written.substr(8, 2)));
  }
}

// Dates win over numbers, and numbers over text. "19790505" alone would be a date, but "12" beside
// it is none, and both are numbers, so the field is "N". One "x" beside "1979-05-05" rules out
// both, and the width is the 10 bytes of the date.
TEST(CsvValuesTest, TypesAFieldFromAllItsValues) {
  struct Case {
    std::vector<std::string> values;
    const char* type;
  } cases[] = {
      {{"1979-05-05", "", "19800101"}, "D"},
      {{"12", "-0.5", "", "+3"}, "N"},
      {{"19790505", "12"}, "N"},  // Eight digits that form a date, and not.
      {{"12", "twelve"}, "A6"},
      {{"1979-05-05", "x"}, "A10"},
      {{"Zo\xC3\xAB"}, "A4"},  // Widths count bytes, as the engine does.
      {{"", ""}, "A1"},
      {{}, "A1"},
      {{std::string(255, 'x')}, "A255"},
  };
  for (const Case& c : cases) {
    // A new object for each case, since Add only accumulates and nothing resets it.
    CsvFieldTyping typing;
    for (const std::string& value : c.values) typing.Add(value);
    EXPECT_EQ(c.type, typing.TypeText());
  }
  // One byte more than the widest case above. Only LongestValue is asked, because TypeText
  // requires a width within kMaxAlphaWidth; a caller checks the length first.
  CsvFieldTyping too_long;
  too_long.Add(std::string(256, 'x'));
  EXPECT_EQ(256u, too_long.LongestValue());
}

// A record buffer of fields of every kind: A5, N, $, S, D.
class PutCsvValueTest : public ::testing::Test {
 protected:
  // Each step needs the one before: the engine, then the table on disk, then the open table, then
  // its record buffer. Fields are numbered from 1 in the order of names, which the cases rely on.
  void SetUp() override {
    ASSERT_EQ(kSuccess, InitEngine());
    const std::vector<std::string> names = {"T", "N", "C", "S", "D"};
    const std::vector<std::string> types = {"A5", "N", "$", "S", "D"};
    ASSERT_EQ(kSuccess, CreateTable(dir_.PathOf("t"), 5, names, types));
    ASSERT_EQ(kSuccess, OpenTable(dir_.PathOf("t"), &table_, 0, true));
    ASSERT_EQ(kSuccess, OpenRecordBuffer(table_, &record_));
  }
  // Runs before the members are destroyed, so the engine has ended while dir_ still exists.
  void TearDown() override { EXPECT_EQ(kSuccess, ExitEngine()); }

  testing::TempDir dir_;
  TableHandle table_ = 0;
  RecordHandle record_ = 0;
};

TEST_F(PutCsvValueTest, PutsEachKindOrRefuses) {
  struct Case {
    FieldHandle field;
    FieldKind kind;
    std::string value;
    EngineResult result;
    const char* stored;  // As the field then reads: "_" blank.
  } cases[] = {
      {1, FieldKind::kAlpha, "a,\"b", kSuccess, "a,\"b"},
      {1, FieldKind::kAlpha, "123456", kTextTooLong, "x"},
      {1, FieldKind::kAlpha, "", kSuccess, "_"},
      {2, FieldKind::kNumber, "12.50", kSuccess, "12.5"},
      {2, FieldKind::kNumber, "-0.25", kSuccess, "-0.25"},
      {2, FieldKind::kNumber, "12 EUR", kTypeMismatch, "1"},
      {2, FieldKind::kNumber, "1979-05-05", kTypeMismatch, "1"},
      {2, FieldKind::kNumber, std::string(400, '9'), kValueOutOfRange, "1"},
      {2, FieldKind::kNumber, "", kSuccess, "_"},
      {3, FieldKind::kCurrency, "1250.75", kSuccess, "1250.75"},
      {4, FieldKind::kShort, "-32767", kSuccess, "-32767"},
      {4, FieldKind::kShort, "12.0", kSuccess, "12"},
      {4, FieldKind::kShort, "12.5", kValueOutOfRange, "1"},
      {4, FieldKind::kShort, "32768", kValueOutOfRange, "1"},
      {4, FieldKind::kShort, "-32768", kValueOutOfRange, "1"},
      {4, FieldKind::kShort, "99999999999", kValueOutOfRange, "1"},
      {4, FieldKind::kShort, "x", kTypeMismatch, "1"},
      {5, FieldKind::kDate, "1979-05-05", kSuccess, "1979-05-05"},
      {5, FieldKind::kDate, "19930124", kSuccess, "1993-01-24"},
      {5, FieldKind::kDate, "1993-02-30", kInvalidDate, "2000-01-01"},
      {5, FieldKind::kDate, "722000", kInvalidDate, "2000-01-01"},
      {5, FieldKind::kDate, "", kSuccess, "_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Each field starts from a value of its own, to show what a refusal
    // keeps.
    ASSERT_EQ(kSuccess, PutCsvValue(record_, 1, FieldKind::kAlpha, "x"));
    ASSERT_EQ(kSuccess, PutCsvValue(record_, 2, FieldKind::kNumber, "1"));
    ASSERT_EQ(kSuccess, PutCsvValue(record_, 3, FieldKind::kCurrency, "1"));
    ASSERT_EQ(kSuccess, PutCsvValue(record_, 4, FieldKind::kShort, "1"));
    ASSERT_EQ(kSuccess,
              PutCsvValue(record_, 5, FieldKind::kDate, "2000-01-01"));
    // Not an ASSERT, so the field is still read back when the result is wrong.
    EXPECT_EQ(c.result, PutCsvValue(record_, c.field, c.kind, c.value));
    bool blank = false;
    // Blankness is asked first, since a blank field is shown as "_" and not as a value.
    ASSERT_EQ(kSuccess, IsFieldBlank(record_, c.field, &blank));
    std::string stored;
    if (blank) {
      stored = "_";
    } else if (c.kind == FieldKind::kAlpha) {
      ASSERT_EQ(kSuccess, GetAlpha(record_, c.field, 256, &stored));
    } else if (c.kind == FieldKind::kDate) {
      int32_t date = 0;
      int16_t month = 0, day = 0, year = 0;
      ASSERT_EQ(kSuccess, GetDate(record_, c.field, &date));
      ASSERT_EQ(kSuccess, DecodeDate(date, &month, &day, &year));
      AppendCsvDate(year, month, day, &stored);
    } else if (c.kind == FieldKind::kShort) {
      // Read as a whole number, so "12.0" comes back as "12".
      int32_t number = 0;
      ASSERT_EQ(kSuccess, GetLong(record_, c.field, &number));
      stored = std::to_string(number);
    } else {
      // kNumber and kCurrency both end here; AppendCsvNumber drops needless zeros, so "12.50" is
      // expected as "12.5".
      double number = 0;
      ASSERT_EQ(kSuccess, GetDouble(record_, c.field, &number));
      AppendCsvNumber(number, &stored);
    }
    EXPECT_EQ(c.stored, stored);
  }
}

}  // namespace
}  // namespace gophertab
