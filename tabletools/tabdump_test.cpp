#include "tabletools/tabdump.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/engine/engine_test_util.h"
#include "common/testing/failing_file_system.h"
#include "common/testing/test_tables.h"
#include "common/testing/tool_fixture.h"
#include "common/tool_runtime.h"
#include "tabletools/csv_values.h"

namespace gophertab {
namespace {

using testing::FileOperation;

const char kOldSchema[] = "old schema\r\n";
const char kOldData[] = "old data\r\n";

// The table "cust" (NAME A20 as key, AMOUNT N) holding three records added
// out of key order, beside the files of an earlier export.
class TabdumpTest : public testing::ToolFixture {
 protected:
  void SetUp() override {
    testing::MakeTable(Table(), {{"NAME", "A20"}, {"AMOUNT", "N"}}, 1);
    testing::StoreRecords(Table(),
                          {{"Smith", "3"}, {"Adams", "-1"}, {"Jones", "2"}});
    dir_.WriteFile("cust.QSL", kOldSchema);
    dir_.WriteFile("cust.QED", kOldData);
  }
  // A stop leaves the engine running, as Tabdump does not end it then.
  void TearDown() override { static_cast<void>(ExitEngine()); }

  std::string Table() const { return dir_.PathOf("cust"); }

  // The directory's files, the table's own (cust.DB and its side files)
  // left out.
  // Every file but the table's own (with its lock file).
  std::vector<std::string> OtherFiles() const {
    std::vector<std::string> names = dir_.List();
    std::erase_if(names, [](const std::string& name) {
      return name.starts_with("cust.DB") || name == ".cust.DB.LCK";
    });
    return names;
  }

  int Run() { return RunInContext({Table()}, RunTabdump); }
};

TEST_F(TabdumpTest, WritesBothFilesInKeyOrder) {
  ASSERT_EQ(kTabdumpDone, Run());
  EXPECT_EQ(
      "Tabdump vers 1.01 from 29-DEC-92 (c) the gophertab authors\n"
      "creating " +
          Table() +
          ".QSL\n"
          "creating " +
          Table() + ".QED\n",
      terminal_.Transcript());
  EXPECT_EQ("\"NAME\",\"C\",20,0\r\n\"AMOUNT\",\"N\",8,0\r\n",
            dir_.ReadFile("cust.QSL"));
  EXPECT_EQ("\"Adams\",-1\r\n\"Jones\",2\r\n\"Smith\",3\r\n",
            dir_.ReadFile("cust.QED"));
  EXPECT_EQ((std::vector<std::string>{"cust.QED", "cust.QSL"}), OtherFiles());
}

// The data file was created under its own name, so a failed export left a
// partial file there in place of the previous export.
TEST_F(TabdumpTest, FailedWriteKeepsThePreviousDataFile) {
  files_.Fail(
      {.operation = FileOperation::kWrite, .path_part = ".QED", .nth = 2});
  EXPECT_EQ(kRuntimeFailureExitCode, Run());
  EXPECT_EQ(kOldData, dir_.ReadFile("cust.QED"));
  EXPECT_EQ((std::vector<std::string>{"cust.QED", "cust.QSL"}), OtherFiles());
}

// A stored value that its field cannot hold, met after the first record
// (the first is read when the table opens): the export ends with the
// engine's error and the previous data file stays.
TEST_F(TabdumpTest, AValueItsFieldCannotHoldEndsTheExportWithAnEngineError) {
  testing::StoreRecords(Table(), {{"Zimmermann", "4"}});
  ASSERT_EQ("", engine_test::RawSql(
                    Table() + ".DB",
                    "UPDATE catalogue SET type = 'A5' WHERE field = 1"));
  EXPECT_EQ(kTabdumpEngineError, Run());
  EXPECT_TRUE(terminal_.Transcript().ends_with(
      "creating " + Table() + ".QED\nEngine error: file is not a table\n"))
      << terminal_.Transcript();
  EXPECT_EQ(kOldData, dir_.ReadFile("cust.QED"));
}

TEST_F(TabdumpTest, StopSignalKeepsThePreviousDataFile) {
  environment_.SetPendingStopSignal(SIGTERM, 1);
  EXPECT_EQ(kSignalExitCodeBase + SIGTERM, Run());
  EXPECT_EQ(kOldData, dir_.ReadFile("cust.QED"));
  EXPECT_EQ((std::vector<std::string>{"cust.QED", "cust.QSL"}), OtherFiles());
}

// The table "prices" of every kind of field, keyed on NAME, with texts that
// need quotes, numbers with fractions, blanks and a date.
class TabdumpCsvTest : public testing::ToolFixture {
 protected:
  void SetUp() override {
    testing::MakeTable(Table(),
                       {{"NAME", "A20"},
                        {"PRICE", "N"},
                        {"COST", "$"},
                        {"COUNT", "S"},
                        {"SINCE", "D"}},
                       1);
    ASSERT_EQ(kSuccess, InitEngine());
    TableHandle table = 0;
    RecordHandle record = 0;
    ASSERT_EQ(kSuccess, OpenTable(Table(), &table, 0, true));
    ASSERT_EQ(kSuccess, OpenRecordBuffer(table, &record));
    const FieldKind kinds[] = {FieldKind::kAlpha, FieldKind::kNumber,
                               FieldKind::kCurrency, FieldKind::kShort,
                               FieldKind::kDate};
    for (const std::vector<std::string>& values :
         std::vector<std::vector<std::string>>{
             {"Smith, J.", "12.50", "0.1", "-3", "1979-05-05"},
             {"say \"hi\"", "-1250", "", "", ""},
             {"two\r\nlines", "", "100000000000000000000", "32767",
              "0001-01-01"}}) {
      ASSERT_EQ(kSuccess, EmptyRecordBuffer(record));
      for (size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(kSuccess, PutCsvValue(record, static_cast<FieldHandle>(i + 1),
                                        kinds[i], values[i]));
      }
      ASSERT_EQ(kSuccess, AppendRecord(table, record));
    }
    ASSERT_EQ(kSuccess, ExitEngine());
    dir_.WriteFile("prices.CSV", "old\r\n");
  }
  void TearDown() override { static_cast<void>(ExitEngine()); }

  std::string Table() const { return dir_.PathOf("prices"); }
};

TEST_F(TabdumpCsvTest, WritesTheHeaderAndEveryRecordAsTheViewReadsIt) {
  ASSERT_EQ(kTabdumpDone, RunInContext({"-c", Table()}, RunTabdump));
  EXPECT_EQ(
      "Tabdump vers 1.01 from 29-DEC-92 (c) the gophertab authors\n"
      "creating " +
          Table() + ".CSV\n",
      terminal_.Transcript());
  EXPECT_EQ(
      "NAME,PRICE,COST,COUNT,SINCE\r\n"
      "\"Smith, J.\",12.5,0.1,-3,1979-05-05\r\n"
      "\"say \"\"hi\"\"\",-1250,,,\r\n"
      "\"two\r\nlines\",,100000000000000000000,32767,0001-01-01\r\n",
      dir_.ReadFile("prices.CSV"));
  // Neither file of the plain export.
  EXPECT_FALSE(dir_.ReadFile("prices.QSL"));
  EXPECT_FALSE(dir_.ReadFile("prices.QED"));
}

TEST_F(TabdumpCsvTest, ATableWithoutRecordsGivesTheHeaderAlone) {
  testing::MakeTable(dir_.PathOf("empty"), {{"ONLY", "A5"}}, 1);
  ASSERT_EQ(kTabdumpDone,
            RunInContext({"-c", dir_.PathOf("empty")}, RunTabdump));
  EXPECT_EQ("ONLY\r\n", dir_.ReadFile("empty.CSV"));
}

// A one-field record whose value is blank was written as an empty line,
// which every reader passes over: the record was lost on the way back.
TEST_F(TabdumpCsvTest, ALoneBlankValueIsWrittenAsQuotes) {
  testing::MakeTable(dir_.PathOf("one"), {{"ONLY", "A5"}}, 0, {{""}, {"x"}});
  ASSERT_EQ(kTabdumpDone, RunInContext({"-c", dir_.PathOf("one")}, RunTabdump));
  EXPECT_EQ("ONLY\r\n\"\"\r\nx\r\n", dir_.ReadFile("one.CSV"));
}

TEST_F(TabdumpCsvTest, FailedWriteKeepsThePreviousFile) {
  files_.Fail(
      {.operation = FileOperation::kWrite, .path_part = ".CSV", .nth = 2});
  EXPECT_EQ(kRuntimeFailureExitCode, RunInContext({"-c", Table()}, RunTabdump));
  EXPECT_EQ("old\r\n", dir_.ReadFile("prices.CSV"));
}

}  // namespace
}  // namespace gophertab
