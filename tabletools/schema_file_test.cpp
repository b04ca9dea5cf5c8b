/*
 * Checks the schema file code in both directions: text read by ReadSchemaFile, lines built by
 * SchemaLine, and whole files written by WriteSchemaFile. The reading tests go through ReadFields,
 * which flattens a Schema into one string so that a case is a pair of texts. The writing tests
 * need a real table, so their fixture starts the engine, creates and opens the table, and ends the
 * engine afterwards. They compare the exit code, the console text and the files left in the
 * directory.
 */
#include "tabletools/schema_file.h"

#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/testing/failing_file_system.h"
#include "common/testing/text_source.h"
#include "common/testing/tool_fixture.h"
#include "common/text_scanner.h"
#include "common/tool_runtime.h"
#include "gtest/gtest.h"

namespace gophertab {
namespace {

// The fields that ReadSchemaFile reads from text, as "name=type|...", or
// "refused" when it refuses the file.
std::string ReadFields(const std::string& text) {
  TextScanner scanner(testing::TextSource(text));
  // ReadSchemaFile tests CurrentChar before it moves the scanner, so the scanner has to be moved
  // once first; an empty text then stands on kFileEndChar at once and gives no fields.
  scanner.NextChar();
  Schema schema;
  if (!ReadSchemaFile(scanner, &schema)) return "refused";
  // Checked only on success: a refused file returns above, with the scanner still inside the text.
  EXPECT_EQ(kFileEndChar, scanner.CurrentChar());
  std::string out;
  for (int i = 0; i < schema.FieldCount(); ++i) {
    if (i > 0) out += '|';
    out += schema.field_names[i] + "=" + schema.field_types[i];
  }
  return out;
}

TEST(SchemaFileTest, ReadsFieldLines) {
  const std::string two = "\"Name\",\"C\",25,0\r\n\"Amount\",\"N\",8,0\r\n";
  struct Case {
    std::string text;
    std::string want;
  };
  // Some results follow from how ReadSchemaLine cuts items. Of 30 nines at most 25 are read, and
  // "A" in front makes 26 characters, cut back to 25: "A" and 24 nines. In "25x" the digits end at
  // the x, and "-5" has none at its start, which leaves a bare "A". With a blank before "C", the
  // blank is taken as the opening quote and the real quote then ends the item, so the type is
  // empty.
  const Case cases[] = {
      {"", ""},
      {two, "Name=A25|Amount=N"},
      {"\"Name\",\"C\",25,0\r\n\"Amount\",\"N\",8,0", "Name=A25|Amount=N"},
      {two + "\x1a", "Name=A25|Amount=N"},
      {"\"Name\",\"C\",25,0\n\"Amount\",\"N\",8,0\n", "Name=A25|Amount=N"},
      {"\"Name\",\"C\",25,0\r\"Amount\",\"N\",8,0\r", "Name=A25|Amount=N"},
      // Blank lines are passed over: they used to count as field lines and
      // make the next line misread.
      {"\r\n" + two + "\r\n", "Name=A25|Amount=N"},
      {"\"Name\",\"C\",25,0\r\n\r\n   \r\n\"Amount\",\"N\",8,0\n\n",
       "Name=A25|Amount=N"},
      {"\"Amount\",\"N\"", "Amount=N"},
      {"\"Code\",\"C\"\r\n", "Code=A"},
      {"\"Code\",\"c\",5,0", "Code=c"},
      {"\"W\",\"C\",25x,0", "W=A25"},
      {"\"W\",\"C\",-5,0", "W=A"},
      {"\"W\",\"C\",  12 ,0", "W=A12"},
      {"\"W\",\"C\"," + std::string(30, '9') + ",0",
       "W=A" + std::string(24, '9')},
      {std::string("\"").append(30, 'n') + "\",\"N\",8,0",
       std::string(25, 'n') + "=N"},
      // A name holding a double quote ends at it.
      {"\"Na\"me\",\"C\",5,0", "Na=A5"},
      {"\"a,b\",\"N\",8,0", "a,b=N"},
      {"\"A\",\"A10\",8,0\r\n\"B\",\"$\",8,0\r\n\"C\",\"S\",8,0\r\n"
       "\"D\",\"D\",8,0\r\n",
       "A=A10|B=$|C=S|D=D"},
      // A blank before a quote makes the item empty.
      {"\"W\", \"C\",5,0", "W="},
      // The file ends inside a quoted item: the item ends there.
      {"\"Name\",\"C\",5,0\r\n\"Tail", "Name=A5|Tail="},
      {"\"Name\",\"C", "Name=A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, ReadFields(c.text)) << "file: " << c.text;
  }
}

// Numbers the names from 1, so the last name read tells how many lines were taken: FieldLines(2)
// lists F1 and F2.
std::string FieldLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += "\"F" + std::to_string(i) + "\",\"N\",8,0\r\n";
  }
  return text;
}

TEST(SchemaFileTest, RefusesMoreThan255FieldLines) {
  // The limit is tested before a field line is read: the 255th line meets a count of 254 and is
  // read, the 256th meets 255 and the file is refused.
  EXPECT_TRUE(ReadFields(FieldLines(255)).ends_with("|F254=N|F255=N"));
  EXPECT_EQ("refused", ReadFields(FieldLines(256)));
  // Blank lines are not field lines.
  EXPECT_NE("refused", ReadFields(FieldLines(255) + "\r\n\r\n  \r\n"));
}

TEST(SchemaFileTest, WritesOneLinePerField) {
  struct Case {
    std::string name;
    std::string type;
    std::string want;
  };
  // The width is cut from the type text with substr(1, 3): "A255" gives 255, and a lone "A" gives
  // nothing, hence the two commas in a row. Quotes within a name are written as they are.
  const Case cases[] = {
      {"Name", "A25", "\"Name\",\"C\",25,0\r\n"},
      {"x", "A1", "\"x\",\"C\",1,0\r\n"},
      {"x", "A255", "\"x\",\"C\",255,0\r\n"},
      {"Amount", "$", "\"Amount\",\"N\",8,0\r\n"},
      {"x", "N", "\"x\",\"N\",8,0\r\n"},
      {"x", "S", "\"x\",\"N\",8,0\r\n"},
      {"x", "D", "\"x\",\"N\",8,0\r\n"},
      {"first name", "A", "\"first name\",\"C\",,0\r\n"},
      {"Na\"me", "A5", "\"Na\"me\",\"C\",5,0\r\n"},
      // A type text that no field has (a failed GetFieldType gives "").
      {"x", "", "\"x\",\"\",8,0\r\n"},
      {"x", "Q7", "\"x\",\"Q7\",8,0\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, SchemaLine(c.name, c.type)) << c.name << " " << c.type;
  }
}

TEST(SchemaFileTest, NumberTypesComeBackAsNumbers) {
  // The round trip keeps the width of an "A" field but not the kind of number: "$", "S" and "D"
  // are all written as "N" and so are read back as "N".
  const std::string text = SchemaLine("Name", "A10") + SchemaLine("N", "N") +
                           SchemaLine("Amount", "$") + SchemaLine("S", "S") +
                           SchemaLine("Since", "D");
  EXPECT_EQ("Name=A10|N=N|Amount=N|S=N|Since=N", ReadFields(text));
}

// Writes the schema file of a table of every type through WriteSchemaFile.
class WriteSchemaFileTest : public testing::ToolFixture {
 protected:
  // The engine must be loaded and initialized before the table can be created. The assertions are
  // fatal, so a test body does not run with a table that failed to open.
  void SetUp() override {
    std::string error_text;
    ASSERT_TRUE(LoadEngine(&error_text)) << error_text;
    ASSERT_EQ(kSuccess, InitEngine());
    const std::vector<std::string> names = {"Name",  "Price", "Amount",
                                            "Count", "Since", "first name"};
    const std::vector<std::string> types = {"A10", "N", "$", "S", "D", "A255"};
    // The 6 is the number of entries in both vectors; change all three together, and kEveryType
    // with them.
    ASSERT_EQ(kSuccess, CreateTable(table_, 6, names, types));
    ASSERT_EQ(kSuccess, OpenTable(table_, &handle_, 0, true));
  }
  void TearDown() override { EXPECT_EQ(kSuccess, ExitEngine()); }

  // The directory's files, the table's own (cust.DB and its side files)
  // left out.
  std::vector<std::string> OtherFiles() const {
    // Listing everything but the table's files lets a test show that no temporary file of the
    // export is left behind.
    std::vector<std::string> names = dir_.List();
    std::erase_if(names, [](const std::string& name) {
      return name.starts_with("cust.DB");
    });
    return names;
  }

  // Answers the exit code of the tool run: 0, or kRuntimeFailureExitCode when the export fails.
  int Write() {
    return RunInContext(
        {}, [this](ToolContext& c) { WriteSchemaFile(c, handle_, table_); });
  }

  // A path, not a bare name, so the console lines expected below carry the directory too.
  const std::string table_ = dir_.PathOf("cust");
  TableHandle handle_ = 0;
};

// The file expected for the table of SetUp, line for line in the order of its fields.
const char kEveryType[] =
    "\"Name\",\"C\",10,0\r\n"
    "\"Price\",\"N\",8,0\r\n"
    "\"Amount\",\"N\",8,0\r\n"
    "\"Count\",\"N\",8,0\r\n"
    "\"Since\",\"N\",8,0\r\n"
    "\"first name\",\"C\",255,0\r\n";

TEST_F(WriteSchemaFileTest, WritesOneLinePerFieldAndReplacesTheOldFile) {
  // Over 1000 characters, far more than the new contents, so that any tail left from the old file
  // would show in the comparison.
  dir_.WriteFile("cust.QSL", "old contents, longer than the new ones will be" +
                                 std::string(1000, 'x'));
  EXPECT_EQ(0, Write());
  EXPECT_EQ("creating " + table_ + ".QSL\n", terminal_.Transcript());
  EXPECT_EQ(kEveryType, dir_.ReadFile("cust.QSL"));
  EXPECT_EQ(std::vector<std::string>{"cust.QSL"}, OtherFiles());
}

// A failed export must not destroy the previous one.
TEST_F(WriteSchemaFileTest, KeepsTheOldFileWhenWritingFails) {
  dir_.WriteFile("cust.QSL", kEveryType);
  // The failure is set for the third matching write, so that it comes after the export has begun.
  files_.Fail({.operation = testing::FileOperation::kWrite,
               .path_part = "cust.QSL",
               .nth = 3,
               .reason = "No space left on device"});
  EXPECT_EQ(kRuntimeFailureExitCode, Write());
  // The "creating" line is written before the file is created, so it stands even when the export
  // fails. The error names the final file, although the writing goes to a temporary one.
  EXPECT_EQ("creating " + table_ + ".QSL\n" + "runtime error: cannot write " +
                table_ + ".QSL: No space left on device\n",
            terminal_.Transcript());
  // The rename comes only after a complete write, so the old contents must still be there, and the
  // list below must show no unfinished file beside them.
  EXPECT_EQ(kEveryType, dir_.ReadFile("cust.QSL"));
  EXPECT_EQ(std::vector<std::string>{"cust.QSL"}, OtherFiles());
}

}  // namespace
}  // namespace gophertab
