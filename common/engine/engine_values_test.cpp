/*
 * Checks the engine's public calls at the edges of what they accept: table definitions, puts and
 * gets on a record buffer, day numbers and field names. Tests that need a table use the EngineTest
 * fixture, which starts the engine and supplies a fresh directory; the date tests run without a
 * started engine. Puts change just the buffer, so a test that wants a value from the file appends
 * the record, moves to it and reads it back with GetRecord. Many out-parameters start at a value
 * the call has to overwrite, which shows what it writes for a blank or a failure.
 */
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/engine/engine_test_util.h"
#include "gtest/gtest.h"

namespace gophertab::engine_test {
namespace {

TEST_F(EngineTest, CreateTableRefusesBadDefinitionsAndMakesNothing) {
  struct Case {
    // Names run from 1 to 25 bytes without control characters. The string holding a NUL needs its
    // explicit length 3, or the constructor would stop after "A". The 256 equal names are
    // duplicates too, yet the count is the error expected.
    std::vector<std::string> names;
    std::vector<std::string> types;
    // Passed separately from the vectors so that it can disagree with them: 2 with one name and
    // one type is refused.
    int count;
    EngineResult result;
  } cases[] = {
      {{"F"}, {"A0"}, 1, kInvalidFieldType},
      {{"F"}, {"A256"}, 1, kInvalidFieldType},
      {{"F"}, {"A"}, 1, kInvalidFieldType},
      {{"F"}, {"A010"}, 1, kInvalidFieldType},
      {{"F"}, {"A-5"}, 1, kInvalidFieldType},
      {{"F"}, {"a10"}, 1, kInvalidFieldType},
      {{"F"}, {"C"}, 1, kInvalidFieldType},
      {{"F"}, {"N "}, 1, kInvalidFieldType},
      {{"F"}, {""}, 1, kInvalidFieldType},
      {{""}, {"N"}, 1, kInvalidFieldName},
      {{std::string(26, 'x')}, {"N"}, 1, kInvalidFieldName},
      // A NUL in a name ended the view's SQL text: internal error 120.
      {{std::string("A\0B", 3)}, {"N"}, 1, kInvalidFieldName},
      {{"A\x1b[2J"}, {"N"}, 1, kInvalidFieldName},
      {{"A\tB"}, {"N"}, 1, kInvalidFieldName},
      {{"A\x7f"}, {"N"}, 1, kInvalidFieldName},
      {{"Name", "NAME"}, {"A5", "N"}, 2, kDuplicateFieldName},
      {{"F"}, {"N"}, 2, kInvalidFieldCount},
      {{"F"}, {"N"}, -1, kInvalidFieldCount},
      {std::vector<std::string>(256, "F"), std::vector<std::string>(256, "N"),
       256, kInvalidFieldCount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.types.empty() ? "" : c.types[0]);
    EXPECT_EQ(c.result, CreateTable(Path("t"), c.count, c.names, c.types));
    // The cases share one path, so a file left by one would still be there for the next.
    EXPECT_FALSE(std::filesystem::exists(Path("t.DB")));
  }
}

TEST_F(EngineTest, CreateTableAcceptsEveryTypeAndRefusesAnExistingTable) {
  std::vector<std::string> names, types;
  for (const char* type : {"A1", "A255", "N", "$", "S", "D"}) {
    names.push_back(std::string("F") + type);
    types.push_back(type);
  }
  // The longest name accepted; the test above has 26 characters refused.
  names.push_back(std::string(25, 'x'));
  types.push_back("A9");
  ASSERT_EQ(kSuccess, CreateTable(Path("t"), 7, names, types));
  // The same arguments have just succeeded, so the existing file is what makes this call fail.
  EXPECT_EQ(kTableExists, CreateTable(Path("t"), 7, names, types));
  TableHandle table = Open("t");
  std::string listed;
  for (FieldHandle field = 1; field <= 7; ++field) {
    std::string name, type;
    EXPECT_EQ(kSuccess, GetFieldName(table, field, 26, &name));
    EXPECT_EQ(kSuccess, GetFieldType(table, field, 26, &type));
    listed += name + ":" + type + ";";
  }
  EXPECT_EQ(
      "FA1:A1;FA255:A255;FN:N;F$:$;FS:S;FD:D;" + std::string(25, 'x') + ":A9;",
      listed);
  std::string cut;
  // The size counts one place more than the text it allows: 3 leaves two characters of "FA255",
  // and the 26 used above just fits the 25-character name. A cut name is still a success.
  EXPECT_EQ(kSuccess, GetFieldName(table, 2, 3, &cut));
  EXPECT_EQ("FA", cut);
}

TEST_F(EngineTest, PutsCheckTypeAndRangeAndNeverCut) {
  MakeTable("t",
            {{"Text", "A3"},
             {"Num", "N"},
             {"Cur", "$"},
             {"Short", "S"},
             {"Date", "D"}},
            0);
  TableHandle table = Open("t");
  struct Case {
    FieldHandle field;
    bool alpha;
    std::string text;
    // Used when alpha is false, as text is when it is true. -32768 is refused for "S" because it
    // is that type's stored blank, as 0 is for "D". 19930124 fails because a date is a day number,
    // at most 3652059, and not digits of year, month and day. The lowest int32_t is written as a
    // subtraction because 2147483648 does not fit an int.
    int32_t number;
    EngineResult result;
  } cases[] = {
      {1, true, "abc", 0, kSuccess},
      {1, true, "abcd", 0, kTextTooLong},
      {1, false, "", 5, kTypeMismatch},
      {2, true, "5", 0, kTypeMismatch},
      {2, false, "", -2147483647 - 1, kSuccess},
      {3, true, "x", 0, kTypeMismatch},
      {3, false, "", 2147483647, kSuccess},
      {4, false, "", 32767, kSuccess},
      {4, false, "", -32767, kSuccess},
      {4, false, "", 32768, kValueOutOfRange},
      {4, false, "", -32768, kValueOutOfRange},
      {5, false, "", 1, kSuccess},
      {5, false, "", 3652059, kSuccess},
      {5, false, "", 0, kInvalidDate},
      {5, false, "", 3652060, kInvalidDate},
      {5, false, "", 19930124, kInvalidDate},
      {5, true, "1", 0, kTypeMismatch},
  };
  RecordHandle record = 0;
  ASSERT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  for (const Case& c : cases) {
    // Field and case index in one number: c is a reference into cases, so the pointer difference
    // is its index. The case putting 32768 shows as 409.
    SCOPED_TRACE(c.field * 100 + (&c - cases));
    ASSERT_EQ(kSuccess, EmptyRecordBuffer(record));
    // Known values in every field before each put, so that a refused put that still changed
    // something shows up in the rendered record.
    ASSERT_EQ(kSuccess, PutValues(table, record, {"ab", "7", "7", "7", "7"}));
    EXPECT_EQ(c.result, c.alpha ? PutAlpha(record, c.field, c.text)
                                : PutLong(record, c.field, c.number));
    if (c.result != kSuccess) {
      EXPECT_EQ("ab,7,7,7,7", Rendered(table, record));  // Kept its value.
    }
  }
  // The empty text blanks a field of any type.
  for (FieldHandle field = 1; field <= 5; ++field) {
    // Only the empty text passes the type check on fields 2 to 5; PutValues relies on this to
    // blank a field without asking its type.
    EXPECT_EQ(kSuccess, PutAlpha(record, field, ""));
  }
  EXPECT_EQ("_,_,_,_,_", Rendered(table, record));
}

TEST_F(EngineTest, GetsReadTheirTypesAndBlankReadsAsEmptyOrZero) {
  MakeTable("t", {{"Text", "A3"}, {"Num", "N"}, {"Date", "D"}}, 0);
  TableHandle table = Open("t");
  RecordHandle record = 0;
  ASSERT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  std::string text = "stale";
  int32_t number = 9;
  EXPECT_EQ(kSuccess, GetAlpha(record, 1, 256, &text));
  EXPECT_EQ("", text);
  EXPECT_EQ(kSuccess, GetLong(record, 2, &number));
  EXPECT_EQ(0, number);
  EXPECT_EQ(kSuccess, GetDate(record, 3, &number));
  EXPECT_EQ(0, number);
  EXPECT_EQ(kTypeMismatch, GetAlpha(record, 2, 256, &text));
  EXPECT_EQ(kTypeMismatch, GetLong(record, 1, &number));
  EXPECT_EQ(kTypeMismatch, GetDate(record, 2, &number));
  ASSERT_EQ(kSuccess, PutValues(table, record, {"abc", "-12", "727587"}));
  // Reading cuts where writing refuses: size 3 gives "ab" of "abc" with success, while PutAlpha
  // rejects a text that is too long.
  EXPECT_EQ(kSuccess, GetAlpha(record, 1, 3, &text));
  EXPECT_EQ("ab", text);
  EXPECT_EQ(kSuccess, GetDate(record, 3, &number));
  EXPECT_EQ(727587, number);
  // GetLong accepts a date field and gives the same day number as GetDate, but GetDate refuses a
  // number field, as checked above.
  EXPECT_EQ(kSuccess, GetLong(record, 3, &number));
  EXPECT_EQ(727587, number);
}

TEST_F(EngineTest, GetLongTruncatesNumbersTowardZero) {
  MakeTable("t", {{"Num", "N"}}, 0);
  // Values with a fraction can only come from the file itself.
  EXPECT_EQ("", RawSql(Path("t.DB"),
                       "INSERT INTO records(c1) VALUES (2.9), (-2.9), "
                       "(2147483647.5), (2147483648.0), (-2147483649.0)"));
  TableHandle table = Open("t");
  RecordHandle record = 0;
  ASSERT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  std::string results;
  for (EngineResult moved = GotoFirstRecord(table); moved == kSuccess;
       moved = GotoNextRecord(table)) {
    ASSERT_EQ(kSuccess, GetRecord(table, record));
    // Starts at 1 so that the 0 in the last two results shows a failed read clearing it. The range
    // applies after truncation: 2147483647.5 becomes 2147483647 and fits, while 2147483648.0 does
    // not. The table has no key, so the rows come in the order inserted.
    int32_t number = 1;
    EngineResult result = GetLong(record, 1, &number);
    results += std::to_string(result) + ":" + std::to_string(number) + ";";
  }
  EXPECT_EQ("0:2;0:-2;0:2147483647;42:0;42:0;", results);
}

TEST_F(EngineTest, DoublesKeepTheirFractionInNumberAndCurrencyFieldsOnly) {
  MakeTable("t", {{"Num", "N"}, {"Cur", "$"}, {"Short", "S"}, {"Text", "A3"}},
            0);
  TableHandle table = Open("t");
  RecordHandle record = 0;
  ASSERT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  double number = 9;
  EXPECT_EQ(kSuccess, GetDouble(record, 1, &number));
  EXPECT_EQ(0, number);  // Blank.
  EXPECT_EQ(kSuccess, PutDouble(record, 1, -12.5));
  EXPECT_EQ(kSuccess, PutDouble(record, 2, 0.1));
  // A whole number is refused as well: the field's type decides, not the value.
  EXPECT_EQ(kTypeMismatch, PutDouble(record, 3, 1));
  EXPECT_EQ(kTypeMismatch, PutDouble(record, 4, 1));
  EXPECT_EQ(kValueOutOfRange,
            PutDouble(record, 1, std::numeric_limits<double>::infinity()));
  EXPECT_EQ(kValueOutOfRange,
            PutDouble(record, 2, std::numeric_limits<double>::quiet_NaN()));
  ASSERT_EQ(kSuccess, AppendRecord(table, record));
  ASSERT_EQ(kSuccess, GotoFirstRecord(table));
  // Emptied first, so that the values checked below can only come from the stored record.
  ASSERT_EQ(kSuccess, EmptyRecordBuffer(record));
  ASSERT_EQ(kSuccess, GetRecord(table, record));
  EXPECT_EQ(kSuccess, GetDouble(record, 1, &number));
  EXPECT_EQ(-12.5, number);
  EXPECT_EQ(kSuccess, GetDouble(record, 2, &number));
  // Exact comparison is right here: SQLite stores a REAL as an 8-byte double, so 0.1 returns as
  // the same double.
  EXPECT_EQ(0.1, number);
  // The field is blank, but the type mismatch comes first, and the failure resets number from 0.1
  // to 0.
  EXPECT_EQ(kTypeMismatch, GetDouble(record, 3, &number));
  EXPECT_EQ(0, number);
}

// Day 1 is 1 January of year 1. 29 February of year 4 is three years of 365 days plus 31 + 29,
// which is 1155. Year 100 has no leap day: 99 * 365 + 24 leap days + 31 + 28 + 1 = 36219.
TEST(EngineDates, EdgeDays) {
  struct Case {
    int16_t month, day, year;
    int32_t date;
  } cases[] = {
      {1, 1, 1, 1},          {12, 31, 1, 365},      {1, 1, 2, 366},
      {2, 29, 4, 1155},      {3, 1, 4, 1156},       {3, 1, 100, 36219},
      {12, 31, 400, 146097}, {3, 1, 1900, 693655},  {1, 1, 1970, 719163},
      {1, 24, 1993, 727587}, {2, 29, 2000, 730179}, {12, 31, 9999, 3652059},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    int32_t date = 0;
    EXPECT_EQ(kSuccess, EncodeDate(c.month, c.day, c.year, &date));
    EXPECT_EQ(c.date, date);
    int16_t month = 0, day = 0, year = 0;
    EXPECT_EQ(kSuccess, DecodeDate(c.date, &month, &day, &year));
    // Month and day packed into one number, 229 for 29 February, so that a failure shows both.
    EXPECT_EQ(c.month * 100 + c.day, month * 100 + day);
    EXPECT_EQ(c.year, year);
  }
}

// 1900 is no leap year, being a century not divisible by 400. Years outside 1 to 9999 are refused,
// and a failure sets the outputs to 0 instead of leaving them alone.
TEST(EngineDates, InvalidDatesGiveZero) {
  struct Case {
    int16_t month, day, year;
  } cases[] = {{2, 29, 1900}, {2, 30, 2000}, {4, 31, 2000},
               {13, 1, 2000}, {0, 1, 2000},  {1, 0, 2000},
               {1, 1, 0},     {1, 1, 10000}, {1, 1, -1}};
  for (const Case& c : cases) {
    int32_t date = 5;
    EXPECT_EQ(kInvalidDate, EncodeDate(c.month, c.day, c.year, &date));
    EXPECT_EQ(0, date);
  }
  for (int32_t date : {0, -1, 3652060}) {
    int16_t month = 1, day = 1, year = 1;
    EXPECT_EQ(kInvalidDate, DecodeDate(date, &month, &day, &year));
    EXPECT_EQ(0, month + day + year);
  }
}

TEST(EngineDates, EveryDayRoundTrips) {
  // The number the next valid day must have. It advances only for accepted days, so a valid day
  // wrongly refused makes the following day's comparison fail.
  int32_t expected = 1;
  for (int16_t year = 1; year <= 9999; ++year) {
    for (int16_t month = 1; month <= 12; ++month) {
      for (int16_t day = 1; day <= 31; ++day) {
        int32_t date = 0;
        // Each month is tried up to day 31; EncodeDate itself decides which of these days exist.
        if (EncodeDate(month, day, year, &date) != kSuccess) continue;
        ASSERT_EQ(expected, date);
        int16_t m = 0, d = 0, y = 0;
        ASSERT_EQ(kSuccess, DecodeDate(date, &m, &d, &y));
        ASSERT_EQ(year * 10000 + month * 100 + day, y * 10000 + m * 100 + d);
        ++expected;
      }
    }
  }
  // One past the last day, 3652059. This catches days refused at the very end, which have no later
  // day to reveal them.
  EXPECT_EQ(3652060, expected);
}

TEST_F(EngineTest, FieldNamesMatchIgnoringAsciiCase) {
  // The third name begins with a capital A umlaut in UTF-8. Only ASCII letters fold, so "RGER"
  // matches "rger" after the same two bytes, but the small umlaut, \xc3\xa4, finds nothing.
  MakeTable("t", {{"Name", "A5"}, {"City-2", "A5"}, {"\xc3\x84rger", "N"}}, 0);
  TableHandle table = Open("t");
  struct Case {
    std::string name;
    EngineResult result;
    FieldHandle field;
  } cases[] = {
      {"Name", kSuccess, 1},         {"NAME", kSuccess, 1},
      {"name", kSuccess, 1},         {"city-2", kSuccess, 2},
      {"\xc3\x84RGER", kSuccess, 3}, {"\xc3\xa4rger", kNoSuchField, 0},
      {"Nam", kNoSuchField, 0},      {"Name ", kNoSuchField, 0},
      {"", kNoSuchField, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No field has handle 9, so a failed search must have written the 0 expected; real handles
    // start at 1.
    FieldHandle field = 9;
    EXPECT_EQ(c.result, FindFieldHandle(table, c.name, &field));
    EXPECT_EQ(c.field, field);
  }
}

}  // namespace
}  // namespace gophertab::engine_test
