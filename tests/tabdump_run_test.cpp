// Tabdump run as a program: its console (standard error without a
// terminal), exit codes and the two files it writes; and the round trip of
// a table through Tabdump, Tabform and Tabfill.

#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/testing/temp_dir.h"
#include "common/testing/test_tables.h"
#include "gtest/gtest.h"
#include "tests/process_harness.h"

namespace gophertab::testing {
namespace {

const std::string kBanner =
    "Tabdump vers 1.01 from 29-DEC-92 (c) the gophertab authors\n";

using testing::Field;

// One text per field: "" for blank, "yyyy-mm-dd" for a date, decimal for
// the other numbers.
using Row = std::vector<std::string>;

class TabdumpProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error_text;
    ASSERT_TRUE(LoadEngine(&error_text)) << error_text;
  }

  // Creates the table, keyed on its first field, with the records.
  void MakeTable(const std::string& name, const std::vector<Field>& fields,
                 const std::vector<Row>& records) {
    testing::MakeTable(dir_.PathOf(name), fields, 1, records);
  }

  // "name=type|...", then for each record "value|...;": the text of an "A"
  // field, the GetLong value of any other, "_" for a blank field.
  std::string TableContents(const std::string& name) {
    std::string out = TableFields(dir_.PathOf(name)) + "\n";
    for (const std::string& record : StoredRecords(dir_.PathOf(name))) {
      out += record + ";";
    }
    return out;
  }

  ProcessResult Run(const std::string& program,
                    const std::vector<std::string>& args) {
    ProcessOptions options;
    options.working_directory = dir_.Path();
    return RunProcess(ProgramPath(program), args, options);
  }

  // The directory's files, those of the table name's own (name.DB and its
  // side files) left out.
  std::vector<std::string> OtherFiles(const std::string& name) const {
    std::vector<std::string> names = dir_.List();
    std::erase_if(names, [&](const std::string& file) {
      return file.starts_with(name + ".DB") || file == "." + name + ".DB.LCK";
    });
    return names;
  }

  TempDir dir_;
};

TEST_F(TabdumpProcessTest, WritesSchemaAndDataFile) {
  MakeTable("cust", {{"NAME", "A10"}, {"AMOUNT", "N"}},
            {{"Smith", "3"}, {"Adams", "-1"}, {"Jones", ""}});
  const ProcessResult r = Run("Tabdump", {"cust"});
  EXPECT_EQ(kBanner + "creating cust.QSL\ncreating cust.QED\n", r.err);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ("\"NAME\",\"C\",10,0\r\n\"AMOUNT\",\"N\",8,0\r\n",
            dir_.ReadFile("cust.QSL"));
  EXPECT_EQ("\"Adams\",-1\r\n\"Jones\",0\r\n\"Smith\",3\r\n",
            dir_.ReadFile("cust.QED"));
}

TEST_F(TabdumpProcessTest, TableWithoutRecordsReplacesFilesByEmptyDataFile) {
  MakeTable("cust", {{"NAME", "A10"}}, {});
  dir_.WriteFile("cust.QSL", "old\r\n");
  dir_.WriteFile("cust.QED", "\"old\"\r\n");
  const ProcessResult r = Run("Tabdump", {"cust"});
  EXPECT_EQ(kBanner +
                "creating cust.QSL\ncreating cust.QED\n"
                " PDOX: 102 table is empty\n",
            r.err);
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ("\"NAME\",\"C\",10,0\r\n", dir_.ReadFile("cust.QSL"));
  EXPECT_EQ("", dir_.ReadFile("cust.QED"));
  EXPECT_EQ((std::vector<std::string>{"cust.QED", "cust.QSL"}),
            OtherFiles("cust"));
}

// A missing or unreadable table ended with 0, as if it had been exported.
TEST_F(TabdumpProcessTest, EndsWithOneWhenTableIsMissingOrUnreadable) {
  dir_.WriteFile("junk.DB", "not a table");
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{}, "no such table: \n"},
      {{"nope"}, "no such table: nope\n"},
      {{"junk"}, "junk ist keine Tabelle\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = Run("Tabdump", c.args);
    EXPECT_EQ(kBanner + c.line, r.err);
    EXPECT_EQ(1, r.exit_code);
  }
  EXPECT_EQ(std::vector<std::string>{}, OtherFiles("junk"));
}

TEST_F(TabdumpProcessTest, RoundTripThroughTabformAndTabfill) {
  const std::string long_text(250, 'w');
  MakeTable("every",
            {{"NAME", "A20"},
             {"NOTE", "A255"},
             {"AMOUNT", "N"},
             {"PRICE", "$"},
             {"COUNT", "S"},
             {"SINCE", "D"},
             {"EMPTY", "A5"}},
            {{"Cole", "", "0", "0", "0", "0001-01-01", ""},
             {"Adams", long_text, "-5", "12", "-3", "1993-01-24", ""},
             {"Bates", "with, comma", "2147483647", "-100", "32767",
              "9999-12-31", "x"}});

  ASSERT_EQ(0, Run("Tabdump", {"every"}).exit_code);
  ASSERT_EQ(kSuccess, InitEngine());
  ASSERT_EQ(kSuccess, RemoveTable(dir_.PathOf("every")));
  ASSERT_EQ(kSuccess, ExitEngine());
  const ProcessResult formed = Run("Tabform", {"every"});
  ASSERT_EQ(0, formed.exit_code) << formed.out;
  const ProcessResult filled = Run("Tabfill", {"every"});
  ASSERT_EQ(0, filled.exit_code) << filled.err;

  // Number, currency, short number and date fields come back as numbers,
  // a date as its eight digits.
  EXPECT_EQ(
      "NAME=A20|NOTE=A255|AMOUNT=N|PRICE=N|COUNT=N|SINCE=N|EMPTY=A5\n"
      "Adams|" +
          long_text +
          "|-5|12|-3|19930124|_;"
          "Bates|with, comma|2147483647|-100|32767|99991231|x;"
          "Cole|_|0|0|0|10101|_;",
      TableContents("every"));
  EXPECT_FALSE(dir_.ReadFile("every.QED"));
}

// Through CSV the kinds come back: dates as dates, numbers with their
// decimals, texts as they stand.
TEST_F(TabdumpProcessTest, RoundTripThroughCsv) {
  const std::string long_text(250, 'w');
  dir_.WriteFile("every.QSL",
                 "\"NAME\",\"C\",20,0\r\n\"NOTE\",\"C\",255,0\r\n"
                 "\"AMOUNT\",\"N\",8,0\r\n\"PRICE\",\"$\",8,0\r\n"
                 "\"COUNT\",\"S\",8,0\r\n\"SINCE\",\"D\",8,0\r\n");
  const std::string csv =
      "NAME,NOTE,AMOUNT,PRICE,COUNT,SINCE\r\n"
      "Adams," +
      long_text +
      ",-5.5,12.25,-3,1993-01-24\r\n"
      "Bates,\"with, comma and \"\"quotes\"\"\",2147483648.5,0.1,32767,"
      "9999-12-31\r\n"
      "Cole,,,,,\r\n"
      "Dahl,\"two\r\nlines\",0,0,0,0001-01-01\r\n"
      "\xC3\x96"
      "berg,Z\xC3\xBCrich,100000000000000000000,-0.001,1,"
      "2024-02-29\r\n";
  dir_.WriteFile("every.CSV", csv);
  ASSERT_EQ(0, Run("Tabform", {"every", "1"}).exit_code);
  const ProcessResult loaded = Run("Tabfill", {"-c", "every"});
  ASSERT_EQ(0, loaded.exit_code) << loaded.err;
  EXPECT_FALSE(dir_.ReadFile("every.CSV"));

  const ProcessResult dumped = Run("Tabdump", {"-c", "every"});
  ASSERT_EQ(0, dumped.exit_code) << dumped.err;
  EXPECT_EQ(kBanner + "creating every.CSV\n", dumped.err);
  EXPECT_EQ(csv, dir_.ReadFile("every.CSV"));
  EXPECT_EQ((std::vector<std::string>{"every.CSV", "every.QSL"}),
            OtherFiles("every"));

  ASSERT_EQ(kSuccess, InitEngine());
  ASSERT_EQ(kSuccess, RemoveTable(dir_.PathOf("every")));
  ASSERT_EQ(kSuccess, ExitEngine());
  const ProcessResult formed = Run("Tabform", {"-c", "every", "1"});
  ASSERT_EQ(0, formed.exit_code) << formed.out;
  EXPECT_EQ(
      "Tabform, (c) the gophertab authors, version 1.02 from: 28-APR-1992\n"
      "creating Table: EVERY.DB\n"
      "\"NAME\",\"C\",6,0\n\"NOTE\",\"C\",250,0\n\"AMOUNT\",\"N\",8,0\n"
      "\"PRICE\",\"N\",8,0\n\"COUNT\",\"N\",8,0\n\"SINCE\",\"D\",8,0\n"
      " 1 field(s) as primary index\nTerminated successfully\n",
      formed.out);
  EXPECT_EQ("NAME=A6|NOTE=A250|AMOUNT=N|PRICE=N|COUNT=N|SINCE=D",
            TableFields(dir_.PathOf("every")));
  ASSERT_EQ(0, Run("Tabfill", {"-c", "every"}).exit_code);
  ASSERT_EQ(0, Run("Tabdump", {"-c", "every"}).exit_code);
  EXPECT_EQ(csv, dir_.ReadFile("every.CSV"));
  // The view reads what the file says.
  const ProcessResult view =
      RunProcess("/usr/bin/sqlite3",
                 {"-readonly", "-csv", dir_.PathOf("every.DB"),
                  "SELECT NAME, AMOUNT, SINCE FROM every WHERE NAME = 'Adams'"},
                 {});
  EXPECT_EQ("Adams,-5.5,1993-01-24\n", view.out);
}

}  // namespace
}  // namespace gophertab::testing
