// Tabfill run as a program: its console (standard error without a
// terminal, the screen inside tmux), exit codes, the records it stores and
// the data file it deletes or keeps, also when it is killed.

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/testing/temp_dir.h"
#include "common/testing/test_tables.h"
#include "gtest/gtest.h"
#include "tests/process_harness.h"
#include "tests/tmux_session.h"

namespace gophertab::testing {
namespace {

const std::string kBanner =
    "Tabfill, (c) the gophertab authors vers 1.03 of 24-JAN-1993 "
    "(c) the gophertab authors\n";
const std::string kAdding = "adding to Table: CUST.DB\n";
// Three lines, the second with the key of the record already stored.
const std::string kThreeLines = "\"Adams\",1\r\n\"Jones\",2\r\n\"Smith\",3\r\n";

// A directory with the table "cust" (NAME A20 as key, AMOUNT N).
class TabfillProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error_text;
    ASSERT_TRUE(LoadEngine(&error_text)) << error_text;
  }

  void MakeTable() {
    testing::MakeTable(Table(), {{"NAME", "A20"}, {"AMOUNT", "N"}}, 1);
  }

  void AddRecord(const std::string& name, int32_t amount) {
    StoreRecords(Table(), {{name, std::to_string(amount)}});
  }

  // The stored records in table order, "value|value;" each: the text of an
  // "A" field, the GetLong value of any other, "_" for a blank field.
  std::string Records() {
    std::string records;
    for (const std::string& record : StoredRecords(Table())) {
      records += record + ';';
    }
    return records;
  }

  std::string Table() const { return dir_.PathOf("cust"); }

  ProcessResult Tabfill(const std::vector<std::string>& args) {
    ProcessOptions options;
    options.working_directory = dir_.Path();
    return RunProcess(ProgramPath("Tabfill"), args, options);
  }

  TempDir dir_;
};

TEST_F(TabfillProcessTest, EndsWithOneWithoutArgumentOrDataFile) {
  MakeTable();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"cust"}}) {
    const ProcessResult r = Tabfill(args);
    EXPECT_EQ(kBanner + "<fname>.QED not found\n", r.err);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(1, r.exit_code);
  }
}

TEST_F(TabfillProcessTest, EndsWithTwoWithoutTableAndKeepsDataFile) {
  dir_.WriteFile("cust.QED", kThreeLines);
  const ProcessResult r = Tabfill({"cust"});
  EXPECT_EQ(kBanner + "no such Table\n", r.err);
  EXPECT_EQ(2, r.exit_code);
  EXPECT_EQ(kThreeLines, dir_.ReadFile("cust.QED"));
  EXPECT_FALSE(dir_.ReadFile("cust.DB"));
}

TEST_F(TabfillProcessTest, AddsLinesShowsExistingKeyAndDeletesDataFile) {
  MakeTable();
  AddRecord("Jones", 7);
  dir_.WriteFile("cust.QED", kThreeLines);
  const ProcessResult r = Tabfill({"cust"});
  // The final state of the row: "    1", then 7 blanks and " exists",
  // then "    3", each over what the row showed before.
  EXPECT_EQ(kBanner + kAdding + "    3   existss\nTerminated successfully\n",
            r.err);
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ("Adams|1;Jones|7;Smith|3;", Records());
  EXPECT_FALSE(dir_.ReadFile("cust.QED"));
}

TEST_F(TabfillProcessTest, EmptyDataFileAddsNothing) {
  MakeTable();
  dir_.WriteFile("cust.QED", "");
  const ProcessResult r = Tabfill({"cust"});
  EXPECT_EQ(kBanner + kAdding + "        records\nTerminated successfully\n",
            r.err);
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ("", Records());
  EXPECT_FALSE(dir_.ReadFile("cust.QED"));
}

TEST_F(TabfillProcessTest, LastEmptyLineAddsARecordOfZero) {
  testing::MakeTable(Table(), {{"AMOUNT", "N"}, {"NAME", "A20"}}, 0);
  dir_.WriteFile("cust.QED", "5,\"a\"\r\n\r\n");
  const ProcessResult r = Tabfill({"cust"});
  EXPECT_EQ(kBanner + kAdding + "    2   records\nTerminated successfully\n",
            r.err);
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ("5|a;0|_;", Records());
  EXPECT_FALSE(dir_.ReadFile("cust.QED"));
}

TEST_F(TabfillProcessTest, TooLargeNumberEndsWithThreeAndKeepsDataFile) {
  MakeTable();
  const std::string lines =
      "\"Adams\",1\r\n\"Bates\",99999999999\r\n\"Cole\",3\r\n";
  dir_.WriteFile("cust.QED", lines);
  const ProcessResult r = Tabfill({"cust"});
  EXPECT_EQ(kBanner + kAdding + "\"Bates\",99999999999\n" +
                "    1   records\nillegal format in QED-file\n",
            r.err);
  EXPECT_EQ(3, r.exit_code);
  EXPECT_EQ("Adams|1;", Records());
  EXPECT_EQ(lines, dir_.ReadFile("cust.QED"));
}

// Negative numbers came back as 0.
TEST_F(TabfillProcessTest, StoresNegativeNumbers) {
  MakeTable();
  dir_.WriteFile("cust.QED", "\"Adams\",-12\r\n\"Bates\",-2147483648\r\n");
  const ProcessResult r = Tabfill({"cust"});
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ("Adams|-12;Bates|-2147483648;", Records());
}

// The table could not be opened, yet the data file was deleted.
TEST_F(TabfillProcessTest, KeepsDataFileWhenTableCannotBeOpened) {
  dir_.WriteFile("cust.DB", "not a table");
  dir_.WriteFile("cust.QED", kThreeLines);
  const ProcessResult r = Tabfill({"cust"});
  EXPECT_EQ(4, r.exit_code);
  const std::string end =
      "3 of 3 lines not stored\nnot every line added, QED-file kept\n";
  ASSERT_GE(r.err.size(), end.size());
  EXPECT_EQ(end, r.err.substr(r.err.size() - end.size())) << r.err;
  EXPECT_EQ(kThreeLines, dir_.ReadFile("cust.QED"));
}

// A text longer than 255 characters was stored cut to 255, and a number
// behind 300 zeros was read as 0: both with exit code 0 and the data file
// deleted.
TEST_F(TabfillProcessTest, OverlongValuesAreRefusedNotCut) {
  testing::MakeTable(Table(), {{"NAME", "A255"}, {"AMOUNT", "N"}}, 1);
  const std::string zeros(300, '0');
  const std::string too_long = std::string("\"").append(256, 'x') + "\",2\r\n";
  const std::string lines =
      "\"Adams\",1\r\n" + too_long + "\"Cole\"," + zeros + "7\r\n";
  dir_.WriteFile("cust.QED", lines);
  const ProcessResult r = Tabfill({"cust"});
  EXPECT_EQ(4, r.exit_code);
  EXPECT_NE(std::string::npos,
            r.err.find(" PDOX:  41 text too long for field\n"))
      << r.err;
  const std::string end =
      "1 of 3 lines not stored\nnot every line added, QED-file kept\n";
  ASSERT_GE(r.err.size(), end.size());
  EXPECT_EQ(end, r.err.substr(r.err.size() - end.size())) << r.err;
  EXPECT_EQ("Adams|1;Cole|7;", Records());
  EXPECT_EQ(lines, dir_.ReadFile("cust.QED"));

  dir_.WriteFile("cust.QED", "\"Dunn\"," + zeros + "99999999999\r\n");
  const ProcessResult large = Tabfill({"cust"});
  EXPECT_EQ(3, large.exit_code);
  EXPECT_NE(std::string::npos, large.err.find("illegal format in QED-file\n"));
  EXPECT_EQ("Adams|1;Cole|7;", Records());
  EXPECT_TRUE(dir_.ReadFile("cust.QED").has_value());
}

// A refused line was shown raw: its ESC sequence reached the terminal.
TEST_F(TabfillProcessTest, RefusedLineShowsControlCharactersAsQuestionMarks) {
  MakeTable();
  dir_.WriteFile("cust.QED", "\"\x1b[2J\x1b]0;owned\x07" +
                                 std::string(20, 'x') + "\",1\x7f\r\n");
  const ProcessResult r = Tabfill({"cust"});
  EXPECT_EQ(4, r.exit_code);
  EXPECT_NE(std::string::npos,
            r.err.find("\n\"?[2J?]0;owned?" + std::string(20, 'x') + "\",1?\n"))
      << r.err;
  for (char c : r.err) {
    const unsigned char byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(c == '\n' || (byte >= 32 && byte != 127)) << int(byte);
  }
}

int CountRecords(const std::string& table) {
  return static_cast<int>(StoredRecords(table).size());
}

// Killed in the middle of a long import, the tool leaves the table intact
// and the data file in place; a later run stores the rest, and the lines
// stored before are refused as existing.
TEST_F(TabfillProcessTest, KilledImportKeepsTableIntactAndDataFile) {
  MakeTable();
  constexpr int kLines = 300'000;
  std::string lines;
  for (int i = 0; i < kLines; ++i) {
    lines += "\"N" + std::to_string(1'000'000 + i) + "\"," + std::to_string(i) +
             "\r\n";
  }
  dir_.WriteFile("cust.QED", lines);
  // Whether the signal, sent soon after the import began, hit it: on a busy
  // machine it may come after the end. That is told by the data file, not
  // by the exit code (a kill can land after the file was deleted); every
  // line is stored then.
  auto interrupted = [&](int signal_number) {
    Process run(ProgramPath("Tabfill"), {"cust"},
                {.working_directory = dir_.Path()});
    run.WaitForErr(kAdding);
    ::usleep(50'000);
    run.Signal(signal_number);
    const int exit_code = run.Wait();
    EXPECT_EQ("ok", IntegrityCheck(dir_.PathOf("cust.DB")));
    if (!dir_.ReadFile("cust.QED")) {
      EXPECT_EQ(kLines, CountRecords(Table()));
      return false;
    }
    EXPECT_EQ(128 + signal_number, exit_code) << run.Err();
    EXPECT_EQ(std::string::npos, run.Err().find("Terminated"));
    return true;
  };

  if (interrupted(SIGKILL)) {
    // The gathered changes of the killed run are lost as a whole.
    EXPECT_EQ(0, CountRecords(Table()));
    EXPECT_EQ(lines, dir_.ReadFile("cust.QED"));
  } else {
    for (const char* suffix : {".DB", ".DB-wal", ".DB-shm"}) {
      std::filesystem::remove(Table() + suffix);
    }
    MakeTable();
    dir_.WriteFile("cust.QED", lines);
  }

  if (interrupted(SIGINT)) {
    // Stopped between two lines, the tool saves what it stored.
    EXPECT_LT(CountRecords(Table()), kLines);
    EXPECT_EQ(lines, dir_.ReadFile("cust.QED"));
  } else {
    dir_.WriteFile("cust.QED", lines);
  }

  // Ending with 0 means every line was stored or refused as existing.
  const ProcessResult r = Tabfill({"cust"});
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ(kLines, CountRecords(Table()));
  EXPECT_FALSE(dir_.ReadFile("cust.QED"));
}

TEST_F(TabfillProcessTest, TerminalShowsTheFinalStatusRow) {
  if (!TmuxSession::Installed()) GTEST_SKIP() << "tmux is not installed";
  MakeTable();
  AddRecord("Jones", 7);
  dir_.WriteFile("cust.QED", kThreeLines);
  TmuxSession tmux("tabfill-test", dir_);
  const TerminalRun run = tmux.RunOnTerminal(
      std::string("'").append(ProgramPath("Tabfill")) + "' cust", 100);
  ASSERT_TRUE(run.rc) << "Tabfill did not end";
  EXPECT_EQ("0\n", run.rc);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(kBanner + kAdding + "    3Terminated successfully", run.screen);
  EXPECT_EQ("Adams|1;Jones|7;Smith|3;", Records());
}

}  // namespace
}  // namespace gophertab::testing
