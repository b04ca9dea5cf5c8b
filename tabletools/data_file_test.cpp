/*
 * Checks both directions between a record buffer and a line of the text data file. For writing, a
 * test fills the buffer with Put, and WrittenLine stores it and formats the stored record with
 * AppendRecordLine. For reading, Read runs ReadRecordLine over a text and folds fields, refusals
 * and stopping point into one string to compare. Both work on the table that OpenTableOf opened
 * last, so it has to be called before them.
 */
#include "tabletools/data_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/engine/engine_test_util.h"
#include "common/testing/temp_dir.h"
#include "common/testing/text_source.h"
#include "common/text_scanner.h"

namespace gophertab {
namespace {

// A table of fields F1..Fn of the given types, open with one record buffer.
class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(kSuccess, InitEngine()); }
  void TearDown() override { EXPECT_EQ(kSuccess, ExitEngine()); }

  // Can be called again within a test, as the loops over cases do: the previous table is closed
  // first, and ++tables_ gives the next one its own name (t1, t2 and so on).
  void OpenTableOf(const std::vector<std::string>& types) {
    if (field_count_ != 0) {
      ASSERT_EQ(kSuccess, CloseTable(table_));
    }
    std::vector<std::string> names;
    for (size_t i = 1; i <= types.size(); ++i) {
      names.push_back(std::string("F").append(std::to_string(i)));
    }
    const std::string name =
        dir_.PathOf(std::string("t").append(std::to_string(++tables_)));
    ASSERT_EQ(kSuccess,
              CreateTable(name, static_cast<int>(types.size()), names, types));
    ASSERT_EQ(kSuccess, OpenTable(name, &table_, 0, true));
    ASSERT_EQ(kSuccess, OpenRecordBuffer(table_, &record_));
    // Set last, since a count other than 0 also tells the next call that there is a table to
    // close.
    field_count_ = static_cast<int>(types.size());
  }

  // Reads the first line of file_text into the emptied buffer. Gives the
  // fields as Rendered joins them with '|', each refused put, and where the
  // scanner stopped (13 or 26).
  std::string Read(const std::string& file_text) {
    TextScanner scanner(testing::TextSource(file_text));
    scanner.NextChar();
    scanner.NextChar();
    // Blanked first, so that a field the reading never reaches shows as blank and not as an
    // earlier value.
    EXPECT_EQ(kSuccess, EmptyRecordBuffer(record_));
    const RecordLineReading reading =
        ReadRecordLine(scanner, record_, field_count_);
    std::string out = engine_test::Rendered(table_, record_, '|');
    for (EngineResult refused : reading.refused_puts) {
      out += " refused " + std::to_string(refused);
    }
    if (reading.number_too_large) return out + " too large";
    // 13 is the CR that ends a line, 26 the Ctrl-Z character, which the scanner also gives at the
    // end of the text.
    return out + " at " + std::to_string(scanner.CurrentChar());
  }

  void Put(int field, const std::string& text) {
    ASSERT_EQ(kSuccess,
              PutAlpha(record_, static_cast<FieldHandle>(field), text));
  }
  void Put(int field, int32_t value) {
    ASSERT_EQ(kSuccess,
              PutLong(record_, static_cast<FieldHandle>(field), value));
  }
  // Appends the buffer and writes the table's first record as a line.
  std::string WrittenLine() {
    EXPECT_EQ(kSuccess, AppendRecord(table_, record_));
    // Blanked before the visit, so the line can only come from what was stored in the table.
    EXPECT_EQ(kSuccess, EmptyRecordBuffer(record_));
    const std::vector<TableField> fields = FieldsOfTable(table_);
    std::string line;
    EXPECT_EQ(kSuccess,
              VisitRecords(table_, [&](std::span<const FieldView> values) {
                AppendRecordLine(values, fields, &line);
                return false;
              }));
    return line;
  }
  int32_t Date(int16_t month, int16_t day, int16_t year) {
    int32_t date = 0;
    EXPECT_EQ(kSuccess, EncodeDate(month, day, year, &date));
    return date;
  }

  testing::TempDir dir_;
  int tables_ = 0;
  TableHandle table_ = 0;
  RecordHandle record_ = 0;
  int field_count_ = 0;
};

TEST_F(DataFileTest, WritesValuesByType) {
  OpenTableOf({"A20", "$", "D"});
  Put(1, "Smith");
  Put(2, 12);
  Put(3, Date(1, 24, 1993));
  EXPECT_EQ("\"Smith\",12,19930124\r\n", WrittenLine());
}

TEST_F(DataFileTest, WritesBlankTextAsTwoQuotes) {
  OpenTableOf({"A20", "$", "D"});
  Put(2, 12);
  Put(3, Date(1, 24, 1993));
  EXPECT_EQ("\"\",12,19930124\r\n", WrittenLine());
}

// The blank date is six zeros, not eight: its year has two digits, as year 7 has in the next test,
// where 071203 is 07, 12, 03.
TEST_F(DataFileTest, WritesBlankNumbersAsZeroAndBlankDatesAsZeros) {
  OpenTableOf({"A20", "N", "S", "D"});
  Put(1, "x");
  EXPECT_EQ("\"x\",0,0,000000\r\n", WrittenLine());
}

TEST_F(DataFileTest, WritesNegativeNumbersAndTextUnescaped) {
  OpenTableOf({"A20", "N", "S", "$", "D"});
  Put(1, "a,\"b");
  Put(2, -5);
  Put(3, -32767);
  // Written as a subtraction because 2147483648 does not fit an int, so the lowest value has no
  // plain int literal.
  Put(4, -2147483647 - 1);
  Put(5, Date(12, 3, 7));
  EXPECT_EQ("\"a,\"b\",-5,-32767,-2147483648,071203\r\n", WrittenLine());
}

// Numbers with a fraction or beyond the 32-bit range are written as GetLong
// reads them: truncated toward zero, 0 beyond the range.
TEST_F(DataFileTest, WritesNumbersAsGetLongReadsThem) {
  // The range counts after truncation: -2147483648.9 becomes -2147483648 and still fits, while
  // -2147483649.0 does not and gives 0. -0.5 loses its sign and is written as a plain 0.
  const struct {
    double stored;
    std::string written;
  } cases[] = {
      {2.7, "2"},
      {-2.7, "-2"},
      {-0.5, "0"},
      {2147483647.9, "2147483647"},
      {-2147483648.9, "-2147483648"},
      {2147483648.0, "0"},
      {-2147483649.0, "0"},
      {3e10, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    OpenTableOf({"N", "$"});
    ASSERT_EQ(kSuccess, PutDouble(record_, 1, c.stored));
    ASSERT_EQ(kSuccess, PutDouble(record_, 2, c.stored));
    int32_t got = 0;
    const EngineResult read = GetLong(record_, 1, &got);
    // A GetLong that fails counts as 0, which ties the expected text to the engine's own reading
    // and not just to the table above.
    EXPECT_EQ(c.written, std::to_string(read == kSuccess ? got : 0));
    EXPECT_EQ(c.written + "," + c.written + "\r\n", WrittenLine());
  }
}

// One text to read and the string Read has to give for it, in which _ stands for a blank field.
struct ReadCase {
  std::vector<std::string> types;
  std::string file_text;
  std::string expected;
};

TEST_F(DataFileTest, ReadsLines) {
  // A refused put leaves its field blank and the reading goes on: "x" in a number field gives _,
  // and the next field still gets its 5.
  const std::string refused_type = " refused " + std::to_string(kTypeMismatch);
  // A number field without digits is 0 if the line reaches it and blank if not. So "1, " gives
  // 1|0, because a blank follows the comma, while "1," ends there and gives 1|_. The first field
  // counts as reached even in an empty line, hence 0|_. What stands between a value and the next
  // comma is skipped, as in 12abc, and so are fields beyond the table's, as in 1,2,3,4.
  const std::vector<ReadCase> cases = {
      {{"N", "A20"}, "7,\"x\"", "7|x at 26"},
      {{"N", "N"}, "  12abc, 3\r\n9\r\n", "12|3 at 13"},
      {{"N"}, "-5", "-5 at 26"},
      {{"N"}, " -17,", "-17 at 26"},
      {{"N"}, "+5", "0 at 26"},
      {{"N"}, "abc", "0 at 26"},
      {{"N"}, "12.75", "12 at 26"},
      // The sign counts only directly before the digits.
      {{"N"}, "- 5", "0 at 26"},
      {{"N"}, "-x5", "0 at 26"},
      {{"N"}, "--5", "0 at 26"},
      {{"N", "N", "N"}, "1,,3", "1|0|3 at 26"},
      {{"N", "N"}, "1,", "1|_ at 26"},
      {{"N", "N"}, "1, ", "1|0 at 26"},
      {{"N", "N"}, "1,2,3,4\r\n9\r\n", "1|2 at 13"},
      {{"N", "N"}, "\r\n9\r\n", "0|_ at 13"},
      {{"N", "N"}, "", "0|_ at 26"},
      {{"N"}, "2147483647", "2147483647 at 26"},
      {{"N"}, "-2147483648", "-2147483648 at 26"},
      {{"N"}, "0000000000002147483647", "2147483647 at 26"},
      {{"N"}, "2147483648", "_ too large"},
      {{"N"}, "-2147483649", "_ too large"},
      {{"N", "N"}, "1,99999999999,3", "1|_ too large"},
      {{"N", "N"}, "\"x\",5", "_|5" + refused_type + " at 26"},
      {{"A20", "N"}, "\"a,b\",1", "a,b|1 at 26"},
      {{"A20", "N"}, "  \"a\" junk ,1", "a|1 at 26"},
      {{"A20", "N"}, "\"a\"b\",1", "a|1 at 26"},
      {{"A20", "N"}, "\"\",1", "_|1 at 26"},
      // A text runs on over a line end (CR LF, CR or LF), which it holds as
      // one CR.
      {{"A20", "N"}, "\"a\r\nb\",1\r\n9\r\n", "a\rb|1 at 13"},
      {{"A20", "N"}, "\"a\nb\",1", "a\rb|1 at 26"},
      {{"A20", "N"}, "\"a\rb\",1", "a\rb|1 at 26"},
      {{"A20", "N"}, "\"ab", "ab|_ at 26"},
      {{"N", "N"}, "2\x1a,3", "2|_ at 26"},
      {{"A3"},
       "\"abcd\"",
       "_ refused " + std::to_string(kTextTooLong) + " at 26"},
  };
  for (const ReadCase& c : cases) {
    OpenTableOf(c.types);
    EXPECT_EQ(c.expected, Read(c.file_text)) << "file text: " << c.file_text;
  }
}

// Overlong values were stored changed: a text cut to 255 characters, a
// number read from its first 255 digits only, leading zeros included.
TEST_F(DataFileTest, OverlongValuesAreNeverStoredChanged) {
  const std::string too_long = " refused " + std::to_string(kTextTooLong);
  const std::string zeros(300, '0');
  const std::string a255(255, 'a');
  // Text is refused from 256 characters on, and the field after it is still read. Digits have no
  // such limit: 300 zeros and a 7 give 7, since the value decides, and 2147483648 is too large
  // with or without zeros.
  const std::vector<ReadCase> cases = {
      {{"A255", "N"}, "\"" + a255 + "\",1", a255 + "|1 at 26"},
      {{"A255", "N"}, "\"" + a255 + "b\",1", "_|1" + too_long + " at 26"},
      {{"A255", "N"},
       std::string("\"").append(1000, 'x') + "\",1",
       "_|1" + too_long + " at 26"},
      // Across a line end, the CR counted.
      {{"A255", "N"}, "\"" + a255 + "\r\n\",1", "_|1" + too_long + " at 26"},
      {{"N", "N"}, zeros + "7,2", "7|2 at 26"},
      {{"N"}, "-" + zeros + "7", "-7 at 26"},
      {{"N"}, zeros + "2147483647", "2147483647 at 26"},
      {{"N"}, zeros + "2147483648", "_ too large"},
      {{"N"}, zeros + "99999999999", "_ too large"},
      {{"N"}, std::string(600, '9'), "_ too large"},
      {{"N"}, zeros, "0 at 26"},
  };
  for (const ReadCase& c : cases) {
    OpenTableOf(c.types);
    EXPECT_EQ(c.expected, Read(c.file_text))
        << "file text of " << c.file_text.size() << " bytes";
  }
}

// Lines were cut at 255 characters, so wide records lost their last fields.
TEST_F(DataFileTest, ReadsALongLineWhole) {
  OpenTableOf({"A255", "A255", "N"});
  const std::string a(200, 'a');
  const std::string b(200, 'b');
  const std::string line = "\"" + a + "\",\"" + b + "\",5";
  // Two texts of 200, their four quotes, two commas and the 5 make 407 characters.
  ASSERT_GT(line.size(), 400u);
  EXPECT_EQ(a + "|" + b + "|5 at 13", Read(line + "\r\n9\r\n"));
}

TEST_F(DataFileTest, ReadsBackWhatItWrites) {
  OpenTableOf({"A255", "A255", "N", "S", "$", "D", "A5"});
  Put(1, std::string(255, 'x'));
  Put(2, "with, comma");
  Put(3, -123456789);
  Put(4, -7);
  Put(5, 2147483647);
  Put(6, Date(1, 24, 1993));
  // Taken before the next OpenTableOf, which closes this table and replaces record_.
  const std::string line = WrittenLine();
  ASSERT_GT(line.size(), 255u);

  // As Tabform builds the table from the schema file: "A" widths kept,
  // every other type a number.
  OpenTableOf({"A255", "A255", "N", "N", "N", "N", "A5"});
  // The date comes back as the number 19930124, and the A5 field, never put, as blank from its two
  // quotes. Read gives 26 although the line ends in CR LF: nothing follows it, whereas the cases
  // that give 13 have a further line.
  EXPECT_EQ(std::string(255, 'x') +
                "|with, comma|-123456789|-7|2147483647|19930124|_ at 26",
            Read(line));
}

}  // namespace
}  // namespace gophertab
