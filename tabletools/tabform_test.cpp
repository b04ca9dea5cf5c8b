/*
 * Runs RunTabform inside the test process and checks exit codes, console lines and the tables made
 * or not made. SetUp loads the engine first, because RunTabform itself only starts it with
 * InitEngine. The single tests use the fixture's own directory, terminal and file system, in which
 * a failure can be planted. The CSV cases share one test body, so each gets a fresh directory and
 * terminal, and no table or transcript carries over to the next.
 */
#include "tabletools/tabform.h"

#include <string>

#include "common/engine/engine.h"
#include "common/testing/failing_file_system.h"
#include "common/testing/temp_dir.h"
#include "common/testing/test_tables.h"
#include "common/testing/tool_fixture.h"
#include "common/text_routines.h"
#include "common/tool_runtime.h"
#include "gtest/gtest.h"

namespace gophertab {
namespace {

using testing::FileOperation;

const std::string kBanner =
    "Tabform, (c) the gophertab authors, version 1.02 from: 28-APR-1992\n";

class TabformInProcessTest : public testing::ToolFixture {
 protected:
  void SetUp() override {
    std::string error_text;
    // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on
    // with an engine that did not load.
    ASSERT_TRUE(LoadEngine(&error_text)) << error_text;
  }

  int Run(const std::string& table) {
    return RunInContext({table}, RunTabform);
  }
};

// A read error must not be taken for the end of the schema file, which
// would create a table with the fields read so far.
TEST_F(TabformInProcessTest, ReadErrorInTheSchemaFileCreatesNoTable) {
  const std::string table = dir_.PathOf("cust");
  dir_.WriteFile("cust.QSL", "\"NAME\",\"C\",10,0\r\n\"CITY\",\"C\",10,0\r\n");
  files_.Fail({.operation = FileOperation::kRead, .path_part = "cust.QSL"});

  EXPECT_EQ(kRuntimeFailureExitCode, Run(table));
  // RunTabform prints the "creating Table: " line before it opens the schema file, so the line is
  // expected here although no table follows.
  EXPECT_EQ(kBanner + "creating Table: " + AsciiUpperCase(table) + ".DB\n" +
                "runtime error: cannot read " + table +
                ".QSL: Input/output error\n",
            terminal_.Transcript());
  EXPECT_FALSE(dir_.ReadFile("cust.DB").has_value());
}

TEST_F(TabformInProcessTest, ReportsAFailedInitEngineAndGoesOn) {
  const std::string table = dir_.PathOf("cust");
  dir_.WriteFile("cust.QSL", "\"NAME\",\"C\",10,0\r\n");
  ASSERT_EQ(kSuccess, InitEngine());  // So that the tool's own start fails.

  EXPECT_EQ(0, Run(table));
  // The engine's line stands before the banner because RunTabform calls InitEngine first. The
  // result is only reported, so the run carries on with the engine started above.
  EXPECT_EQ(" PDOX:   2 engine already started\n" + kBanner +
                "creating Table: " + AsciiUpperCase(table) + ".DB\n" +
                " 1 field(s) as primary index\n" + "Terminated successfully\n",
            terminal_.Transcript());
}

// Widths come from the values with their CSV quoting taken off: "Smith, J." has 9 characters and
// makes NAME an A9, and say "hi", its doubled quotes counted once each, has 8 and makes NOTE an
// A8. In the second case two, a line break and lines give 3 + 1 + 5 = 9 bytes. The byte order mark
// in front of the first header must not become part of the name NAME.
TEST_F(TabformInProcessTest, MakesATableFromACsvFileTypingEachField) {
  struct Case {
    std::string csv;
    int exit_code;
    std::string lines;   // After the "creating Table: " line.
    std::string fields;  // TableFields, or "" for no table at all.
  } cases[] = {
      {"\xEF\xBB\xBFNAME,PRICE,SINCE,NOTE\r\n"
       "\"Smith, J.\",12.50,1979-05-05,\r\n"
       "Berg,-3,19800101,\"say \"\"hi\"\"\"\r\n",
       0,
       "\"NAME\",\"C\",9,0\n\"PRICE\",\"N\",8,0\n\"SINCE\",\"D\",8,0\n"
       "\"NOTE\",\"C\",8,0\n 1 field(s) as primary index\n"
       "Terminated successfully\n",
       "NAME=A9|PRICE=N|SINCE=D|NOTE=A8"},
      // Quoted line breaks and UTF-8 count their bytes; an empty field is A1.
      {"K,T,E\n1,\"two\nlines\",\n2,Zo\xC3\xAB,\n", 0,
       "\"K\",\"N\",8,0\n\"T\",\"C\",9,0\n\"E\",\"C\",1,0\n"
       " 1 field(s) as primary index\nTerminated successfully\n",
       "K=N|T=A9|E=A1"},
      {"K\n", 0,
       "\"K\",\"C\",1,0\n 1 field(s) as primary index\n"
       "Terminated successfully\n",
       "K=A1"},
      {"", 3, "T.CSV has no header line\nTable not created\n", ""},
      {"A,B\n1,2\n3\n", 3,
       "T.CSV line 3 has 1 values, the header 2\nTable not created\n", ""},
      {"A,B\n1,2,3\n", 3,
       "T.CSV line 2 has 3 values, the header 2\nTable not created\n", ""},
      {"A\n" + std::string(256, 'x') + "\n", 3,
       "\"A\" has a value of 256 characters, more than 255\n"
       "Table not created\n",
       ""},
      {"A\nx\"y\n", 3, "T.CSV line 2 is not CSV\nTable not created\n", ""},
      {"A\n\"open\n", 3, "T.CSV line 2 is not CSV\nTable not created\n", ""},
      {"A,a\n1,2\n", 3,
       "\"A\",\"N\",8,0\n\"a\",\"N\",8,0\n PDOX:  32 duplicate field name\n"
       " 1 field(s) as primary index\nTable not created\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    testing::TempDir dir;
    const std::string table = dir.PathOf("T");
    dir.WriteFile("T.CSV", c.csv);
    testing::FakeTerminal terminal(false);
    EXPECT_EQ(c.exit_code, RunInContext({"-c", table}, RunTabform, &terminal));
    const std::string transcript = terminal.Transcript();
    const std::string creating =
        "creating Table: " + AsciiUpperCase(table) + ".DB\n";
    // Checked before the cut below, which goes by length alone. A failed ASSERT leaves the whole
    // test, so the cases after this one are not run.
    ASSERT_TRUE(transcript.starts_with(kBanner + creating)) << transcript;
    std::string lines = transcript.substr(kBanner.size() + creating.size());
    // The file's name as given, in the lines that name it.
    for (size_t at; (at = lines.find(table + ".CSV")) != std::string::npos;) {
      // The 4 is the length of ".CSV". The short name put in does not contain the full path
      // searched for, so each round leaves one match fewer and the loop ends.
      lines.replace(at, table.size() + 4, "T.CSV");
    }
    EXPECT_EQ(c.lines, lines);
    EXPECT_EQ(c.csv, dir.ReadFile("T.CSV"));  // Left in place.
    // The schema lines are shown on the console only; no schema file may appear beside the CSV
    // file.
    EXPECT_FALSE(dir.ReadFile("T.QSL").has_value());
    if (c.fields.empty()) {
      EXPECT_FALSE(dir.ReadFile("T.DB").has_value());
    } else {
      EXPECT_EQ(c.fields, testing::TableFields(table));
    }
  }
}

TEST_F(TabformInProcessTest, MissingCsvFileNamesTheCsvFile) {
  EXPECT_EQ(1, RunInContext({"-c", dir_.PathOf("T")}, RunTabform));
  // The line break in front makes sure that the message is a whole line, and nothing may follow
  // it.
  EXPECT_TRUE(terminal_.Transcript().ends_with("\n<fname>.CSV not found\n"));
}

}  // namespace
}  // namespace gophertab
