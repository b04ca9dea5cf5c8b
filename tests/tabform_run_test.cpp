// Tabform run as a program: its console (standard output), exit codes and
// the tables it leaves.

#include <cstdint>
#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/testing/temp_dir.h"
#include "common/testing/test_tables.h"
#include "gtest/gtest.h"
#include "tests/process_harness.h"

namespace gophertab {
namespace {

using testing::ProcessResult;
using testing::TempDir;

// Standard output is compared whole, so each expected output starts with this text and a changed
// letter or line end here fails every such comparison.
const std::string kBanner =
    "Tabform, (c) the gophertab authors, version 1.02 from: 28-APR-1992\n";

// Two fields are enough to tell the key apart from the rest: with one key field, NAME must be
// unique while CITY may repeat.
const std::string kTwoFields = "\"NAME\",\"C\",10,0\r\n\"CITY\",\"C\",10,0\r\n";

// Builds a schema of numeric fields named from F1 upwards, so a test can reach a limit by count
// alone. FieldLines(2) gives lines for F1 and F2; a count of 0 gives an empty text.
std::string FieldLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += "\"F" + std::to_string(i) + "\",\"N\",8,0\r\n";
  }
  return text;
}

// The leading :: is needed: inside gophertab, plain testing means gophertab::testing, not the
// GoogleTest namespace. GoogleTest makes a new fixture for each test, so tables and schema files
// never carry over from one test to the next.
class TabformTest : public ::testing::Test {
 protected:
  // The tool runs as its own process with the temporary directory as working directory, so a bare
  // "cust" in the arguments means files in that directory.
  ProcessResult Tabform(const std::vector<std::string>& args) {
    testing::ProcessOptions options;
    options.working_directory = dir_.Path();
    return testing::RunProcess(testing::ProgramPath("Tabform"), args, options);
  }

  bool TableFileExists(const std::string& table) {
    return dir_.ReadFile(table + ".DB").has_value();
  }

  // The fields of a table in the directory, as "name=type|...".
  std::string TableFields(const std::string& table) {
    // The engine is loaded here for the test process itself, apart from the tool's process. EXPECT
    // is used because ASSERT returns without a value and does not compile in a function that
    // returns a string.
    std::string error_text;
    EXPECT_TRUE(LoadEngine(&error_text)) << error_text;
    // The qualification matters: an unqualified TableFields would find this member and call itself
    // without end.
    return testing::TableFields(dir_.PathOf(table));
  }

  // Appends records of two text fields; the results, as "0 97 ...".
  std::string AppendResults(const std::string& table,
                            const std::vector<std::vector<std::string>>& rows) {
    std::string error_text;
    EXPECT_TRUE(LoadEngine(&error_text)) << error_text;
    EXPECT_EQ(kSuccess, InitEngine());
    TableHandle handle = 0;
    RecordHandle record = 0;
    EXPECT_EQ(kSuccess, OpenTable(dir_.PathOf(table), &handle, 0, true));
    EXPECT_EQ(kSuccess, OpenRecordBuffer(handle, &record));
    std::string out;
    for (const std::vector<std::string>& row : rows) {
      // Emptied before each row, so that a row with fewer values cannot inherit those of the row
      // before.
      EXPECT_EQ(kSuccess, EmptyRecordBuffer(record));
      for (size_t i = 0; i < row.size(); ++i) {
        // Field handles count from 1 while the row's index counts from 0.
        EXPECT_EQ(kSuccess,
                  PutAlpha(record, static_cast<FieldHandle>(i + 1), row[i]));
      }
      if (!out.empty()) out += ' ';
      // The result is collected and not expected to be kSuccess, because a refused record is an
      // outcome the callers look for: 97 stands for a key that is already stored.
      out += std::to_string(AppendRecord(handle, record));
    }
    EXPECT_EQ(kSuccess, CloseTable(handle));
    EXPECT_EQ(kSuccess, ExitEngine());
    return out;
  }

  TempDir dir_;
};

TEST_F(TabformTest, CreatesATableKeyedOnItsFirstField) {
  dir_.WriteFile("cust.QSL", kTwoFields);
  const ProcessResult r = Tabform({"cust"});
  EXPECT_EQ(kBanner + "creating Table: CUST.DB\n" +
                " 1 field(s) as primary index\n" + "Terminated successfully\n",
            r.out);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ("NAME=A10|CITY=A10", TableFields("cust"));
  // Without a count argument the key is one field. The second row is refused although its CITY
  // differs, since NAME "a" is taken; the third is stored although its CITY repeats "x".
  EXPECT_EQ("0 97 0",
            AppendResults("cust", {{"a", "x"}, {"a", "y"}, {"b", "x"}}));
}

TEST_F(TabformTest, EndsWithoutTableWhenArgumentOrSchemaFileIsMissing) {
  const std::string not_found = kBanner + "<fname>.QSL not found\n";
  ProcessResult r = Tabform({});
  EXPECT_EQ(not_found, r.out);
  EXPECT_EQ(1, r.exit_code);

  r = Tabform({"cust", "2"});
  EXPECT_EQ(not_found, r.out);
  EXPECT_EQ(1, r.exit_code);
  EXPECT_FALSE(TableFileExists("cust"));

  // A directory of the schema file's name is no schema file.
  dir_.MakeDirectory("cust.QSL");
  r = Tabform({"cust"});
  EXPECT_EQ(kBanner + "cust.QSL is not a regular file\n<fname>.QSL not found\n",
            r.out);
  EXPECT_EQ(1, r.exit_code);
}

TEST_F(TabformTest, LeavesAnExistingTableAsItWas) {
  dir_.WriteFile("cust.QSL", kTwoFields);
  ASSERT_EQ(0, Tabform({"cust"}).exit_code);
  // This must succeed, or the 97 at the end would not show that the record outlived the second
  // run.
  ASSERT_EQ("0", AppendResults("cust", {{"a", "x"}}));
  // A schema unlike the first, so a table that was made anew would show up in its fields.
  dir_.WriteFile("cust.QSL", "\"OTHER\",\"N\",8,0\r\n");

  const ProcessResult r = Tabform({"cust"});
  EXPECT_EQ(kBanner + "Table already exists\n", r.out);
  EXPECT_EQ(2, r.exit_code);
  EXPECT_EQ("NAME=A10|CITY=A10", TableFields("cust"));
  EXPECT_EQ("97", AppendResults("cust", {{"a", "x"}}));
}

TEST_F(TabformTest, KeyCountThatIsNotANumberMakesATableWithoutKey) {
  dir_.WriteFile("cust.QSL", kTwoFields);
  const ProcessResult r = Tabform({"cust", "abc"});
  EXPECT_EQ(kBanner + "creating Table: CUST.DB\n" +
                " 0 field(s) as primary index\n" + "Terminated successfully\n",
            r.out);
  EXPECT_EQ(0, r.exit_code);
  // Two identical records are both stored, which a key of any length would prevent. "abc" thus
  // counts as 0, unlike a missing argument, which counts as 1.
  EXPECT_EQ("0 0", AppendResults("cust", {{"a", "x"}, {"a", "x"}}));
}

TEST_F(TabformTest, CannotIndexMoreFieldsThanTheSchemaHas) {
  struct Case {
    std::string schema;
    std::vector<std::string> args;
    std::string line;
  };
  // The count is padded to two columns, so 3 is shown with an extra blank and 300 is not cut. An
  // empty schema and one of blank lines both have no fields, so even the default count of 1 is too
  // many.
  const Case cases[] = {
      {kTwoFields, {"cust", "3"}, "cannot index  3 fields\n"},
      {"", {"cust"}, "cannot index  1 fields\n"},
      {"\r\n\r\n", {"cust"}, "cannot index  1 fields\n"},
      {kTwoFields, {"cust", "300"}, "cannot index 300 fields\n"},
  };
  for (const Case& c : cases) {
    dir_.WriteFile("cust.QSL", c.schema);
    const ProcessResult r = Tabform(c.args);
    EXPECT_EQ(kBanner + "creating Table: CUST.DB\n" + c.line +
                  "Terminated successfully\n",
              r.out);
    // This case ends with 0 and the success line although no table is made, so only the missing
    // file tells it from a real success.
    EXPECT_EQ(0, r.exit_code);
    // Also needed by the next round: a table left here would make it stop with "Table already
    // exists".
    EXPECT_FALSE(TableFileExists("cust"));
  }
}

TEST_F(TabformTest, WritesTheKeyCountWhole) {
  dir_.WriteFile("t12.QSL", FieldLines(100));
  dir_.WriteFile("t100.QSL", FieldLines(100));
  EXPECT_EQ(kBanner + "creating Table: T12.DB\n" +
                "12 field(s) as primary index\n" + "Terminated successfully\n",
            Tabform({"t12", "12"}).out);
  // The key may span the whole table: 100 key fields out of 100 are accepted.
  EXPECT_EQ(kBanner + "creating Table: T100.DB\n" +
                "100 field(s) as primary index\n" + "Terminated successfully\n",
            Tabform({"t100", "100"}).out);
  EXPECT_TRUE(TableFileExists("t100"));
}

TEST_F(TabformTest, UsesTheNameAsTypedAndShowsItInCapitals) {
  dir_.MakeDirectory("data");
  dir_.WriteFile("data/cust.QSL", kTwoFields);
  const ProcessResult r = Tabform({"data/cust"});
  EXPECT_EQ(kBanner + "creating Table: DATA/CUST.DB\n" +
                " 1 field(s) as primary index\n" + "Terminated successfully\n",
            r.out);
  EXPECT_EQ(0, r.exit_code);
  EXPECT_TRUE(TableFileExists("data/cust"));
  // Only the shown name is in capitals. A file or directory created under the capital name, or a
  // table put beside "data", would appear in this list.
  EXPECT_EQ(std::vector<std::string>{"data"}, dir_.List());
}

TEST_F(TabformTest, PassesEngineTypeTextsThrough) {
  // The size column counts only for type "C": "C" with 25 becomes A25, while "A10" keeps its own
  // 10 despite the 8 beside it. The "Since" line ends in a bare line feed, which must also end a
  // field line.
  dir_.WriteFile("t.QSL",
                 "\"Code\",\"A10\",8,0\r\n\"Amount\",\"$\",8,0\r\n"
                 "\"Count\",\"S\",8,0\r\n\"Since\",\"D\",8,0\n"
                 "\"Price\",\"N\",8,0\r\n\"Name\",\"C\",25,0\r\n");
  ASSERT_EQ(0, Tabform({"t"}).exit_code);
  EXPECT_EQ("Code=A10|Amount=$|Count=S|Since=D|Price=N|Name=A25",
            TableFields("t"));
}

// A refused table or key used to end with "Terminated successfully".
TEST_F(TabformTest, EndsWithCode3AndNoTableWhenTheEngineRefuses) {
  // The first field is valid and the second has an unknown type, so the whole table is refused,
  // not just the one field.
  dir_.WriteFile("bad.QSL", "\"NAME\",\"C\",10,0\r\n\"X\",\"Q\",8,0\r\n");
  ProcessResult r = Tabform({"bad"});
  EXPECT_EQ(kBanner +
                "creating Table: BAD.DB\n"
                " PDOX:  30 invalid field type\n"
                " 1 field(s) as primary index\n"
                "Table not created\n",
            r.out);
  EXPECT_EQ(3, r.exit_code);
  EXPECT_FALSE(TableFileExists("bad"));

  // The table is made, its key refused, and the table removed again.
  dir_.WriteFile("cust.QSL", kTwoFields);
  // -1 lies within the accepted range and does not exceed the number of fields, so it gets as far
  // as the engine, which refuses it.
  r = Tabform({"cust", "-1"});
  EXPECT_EQ(kBanner +
                "creating Table: CUST.DB\n"
                " PDOX:  34 invalid number of key fields\n"
                "-1 field(s) as primary index\n"
                "Table not created\n",
            r.out);
  EXPECT_EQ(3, r.exit_code);
  EXPECT_FALSE(TableFileExists("cust"));
  // Nothing is left but the lock files that the runs took their turns on.
  EXPECT_EQ((std::vector<std::string>{".bad.DB.LCK", ".cust.DB.LCK", "bad.QSL",
                                      "cust.QSL"}),
            dir_.List());
}

// Values that KeyCount cannot hold used to be cut to 16 bits.
TEST_F(TabformTest, RefusesAKeyCountOutsideItsRangeBeforeLookingAtTheSchema) {
  // The first two values lie one step beyond either limit; the third does not fit 32 bits either.
  // No schema file exists yet, so looking for it first would give "<fname>.QSL not found" and exit
  // code 1.
  for (const std::string count : {"32768", "-32769", "99999999999"}) {
    const ProcessResult r = Tabform({"cust", count});
    EXPECT_EQ(kBanner + "key field count " + count +
                  " is outside -32768 to 32767\n" + "Table not created\n",
              r.out);
    EXPECT_EQ(3, r.exit_code);
  }
  // The limits themselves are counts.
  dir_.WriteFile("cust.QSL", kTwoFields);
  // 32767 passes the range check and fails only against the two fields of the schema, hence the
  // other message and no error code.
  EXPECT_EQ(kBanner + "creating Table: CUST.DB\n" +
                "cannot index 32767 fields\n" + "Terminated successfully\n",
            Tabform({"cust", "32767"}).out);
  EXPECT_FALSE(TableFileExists("cust"));
}

// Regression: a NUL in a field name gave " PDOX: 120 internal engine
// error", and other control characters went into the table and its view.
TEST_F(TabformTest, RefusesAFieldNameHoldingAControlCharacter) {
  // The length 5 is given because a string built from the bare literal would end at the NUL and
  // hold just "CI".
  for (const std::string& name :
       {std::string("CI\0TY", 5), std::string("CI\x1bTY"),
        std::string("CI\aTY"), std::string("CI\tTY"),
        std::string("CI\x7fTY")}) {
    // Traced as a number, since the character itself would be unreadable in a failure message.
    SCOPED_TRACE(static_cast<int>(name[2]));
    dir_.WriteFile("cust.QSL",
                   "\"NAME\",\"C\",10,0\r\n\"" + name + "\",\"C\",10,0\r\n");
    const ProcessResult r = Tabform({"cust"});
    // One expected text serves each name, because the offending character is shown as a question
    // mark.
    EXPECT_EQ(
        kBanner + "creating Table: CUST.DB\n" +
            "field 2, \"CI?TY\", holds a control character in its name\n" +
            "Table not created\n",
        r.out);
    EXPECT_EQ(3, r.exit_code);
    EXPECT_EQ((std::vector<std::string>{".cust.DB.LCK", "cust.QSL"}),
              dir_.List());
  }
}

TEST_F(TabformTest, RefusesMoreThan255FieldLines) {
  dir_.WriteFile("wide.QSL", FieldLines(256));
  const ProcessResult r = Tabform({"wide"});
  EXPECT_EQ(kBanner + "creating Table: WIDE.DB\n" +
                "wide.QSL has more than 255 field lines\n" +
                "Table not created\n",
            r.out);
  EXPECT_EQ(3, r.exit_code);
  EXPECT_FALSE(TableFileExists("wide"));

  // The same name can be used again because the refused run left no table. This run reaches the
  // limit for fields and key fields at once, 255 of each.
  dir_.WriteFile("wide.QSL", FieldLines(255));
  EXPECT_EQ(0, Tabform({"wide", "255"}).exit_code);
  EXPECT_TRUE(TableFileExists("wide"));
}

}  // namespace
}  // namespace gophertab
