#include "tabletools/tabfill.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/engine/engine.h"
#include "common/leftovers.h"
#include "common/testing/failing_file_system.h"
#include "common/testing/fake_terminal.h"
#include "common/testing/test_tables.h"
#include "common/testing/tool_fixture.h"
#include "common/text_routines.h"
#include "common/tool_runtime.h"
#include "tabletools/import_table.h"

namespace gophertab {
namespace {

using testing::FakeTerminal;
using testing::FileOperation;

const char kBanner[] =
    "Tabfill, (c) the gophertab authors vers 1.03 of 24-JAN-1993 "
    "(c) the gophertab authors\n";
// Three lines, the second with the key of the record already stored.
const char kThreeLines[] =
    "\"Adams\",\"Rome\"\r\n\"Jones\",\"Oslo\"\r\n\"Smith\",\"Bonn\"\r\n";

// The table "cust" (NAME A20 as key, CITY A20) in a temporary directory,
// and the console, clock and file system of a run of Tabfill on it.
class TabfillTest : public testing::ToolFixture {
 protected:
  void SetUp() override { MakeTable(); }

  // key_count: 1 (NAME) or 0 (a table without key).
  void MakeTable(int key_count = 1) {
    testing::MakeTable(Table(), {{"NAME", "A20"}, {"CITY", "A20"}}, key_count);
  }

  // A fresh, empty table in place of the old one.
  void RemakeTable(int key_count = 1) {
    ASSERT_EQ(kSuccess, InitEngine());
    ASSERT_EQ(kSuccess, RemoveTable(Table()));
    ASSERT_EQ(kSuccess, ExitEngine());
    MakeTable(key_count);
  }

  std::string Table() const { return dir_.PathOf("cust"); }
  std::string DataFile() const { return dir_.PathOf("cust.QED"); }
  std::string AddingLine() const {
    return "adding to Table: " + AsciiUpperCase(Table()) + ".DB\n";
  }

  void AddRecord(const std::string& name, const std::string& city) {
    testing::StoreRecords(Table(), {{name, city}});
  }

  // The stored records in table order, "NAME CITY;" each.
  std::string Records() {
    EXPECT_EQ(kSuccess, InitEngine());
    TableHandle table = 0;
    RecordHandle record = 0;
    EXPECT_EQ(kSuccess, OpenTable(Table(), &table, 0, true));
    EXPECT_EQ(kSuccess, OpenRecordBuffer(table, &record));
    std::string records;
    for (EngineResult r = GotoFirstRecord(table); r == kSuccess;
         r = GotoNextRecord(table)) {
      std::string name, city;
      EXPECT_EQ(kSuccess, GetRecord(table, record));
      EXPECT_EQ(kSuccess, GetAlpha(record, 1, 256, &name));
      EXPECT_EQ(kSuccess, GetAlpha(record, 2, 256, &city));
      records += name + " " + city + ";";
    }
    EXPECT_EQ(kSuccess, ExitEngine());
    return records;
  }

  int Run(FakeTerminal* terminal) {
    return RunInContext({Table()}, RunTabfill, terminal);
  }
};

TEST_F(TabfillTest, StatusRowOnATerminal) {
  struct Case {
    int64_t clock_step_micros;
    std::string after_adding_line;
  };
  // With the clock standing still only the first and the final state are
  // painted; with 50 ms between lines every state is.
  const Case cases[] = {
      {0,
       "        records\x1b[3;1H    3   exists\x1b[3;6H"
       "Terminated successfully\n"},
      {50'000,
       "        records\x1b[3;1H    1\x1b[3;1H        exists\x1b[3;1H    3"
       "Terminated successfully\n"},
  };
  for (const Case& c : cases) {
    AddRecord("Jones", "Paris");
    dir_.WriteFile("cust.QED", kThreeLines);
    environment_.SetClockStep(c.clock_step_micros);
    FakeTerminal terminal(true, 24, 200);
    ASSERT_EQ(kTabfillDone, Run(&terminal));
    EXPECT_EQ(kBanner + AddingLine() + c.after_adding_line,
              terminal.Transcript());
    EXPECT_EQ(kBanner + AddingLine() + "    3Terminated successfully\n",
              terminal.Screen());
    EXPECT_EQ("Adams Rome;Jones Paris;Smith Bonn;", Records());
    EXPECT_FALSE(dir_.ReadFile("cust.QED"));
    RemakeTable();
  }
}

TEST_F(TabfillTest, FinalStateAsALineOffATerminal) {
  AddRecord("Jones", "Paris");
  dir_.WriteFile("cust.QED", kThreeLines);
  FakeTerminal console(false);
  ASSERT_EQ(kTabfillDone, Run(&console));
  EXPECT_EQ(kBanner + AddingLine() +
                "    3   existss\n"
                "Terminated successfully\n",
            console.Transcript());
}

TEST_F(TabfillTest, RowKeepsItsPlaceAboveLinesWrittenBelowIt) {
  const std::string long_city(25, 'x');
  const std::string bad_line = "\"Bates\",\"" + long_city + "\"";
  dir_.WriteFile("cust.QED",
                 "\"Adams\",\"Rome\"\r\n" + bad_line + "\r\n\"Cole\",\"\"\r\n");
  FakeTerminal terminal(true, 24, 200);
  ASSERT_EQ(kTabfillDataFileKept, Run(&terminal));
  EXPECT_EQ(kBanner + AddingLine() +
                "    3 PDOX:  41 text too long for field\n" + bad_line + "\n" +
                "1 of 3 lines not stored\n"
                "not every line added, QED-file kept\n",
            terminal.Screen());
  // The refused line is not stored at all, so that it can be mended and
  // read again.
  EXPECT_EQ("Adams Rome;Cole ;", Records());
  EXPECT_TRUE(dir_.ReadFile("cust.QED"));
}

// A stop stores and shows the lines read before it, whether their records
// went in as they came (keys in order) or waited to be sorted.
TEST_F(TabfillTest, StopSignalKeepsDataFileAndStoredLines) {
  const std::string out_of_order =
      "\"Smith\",\"Bonn\"\r\n\"Adams\",\"Rome\"\r\n\"Jones\",\"Oslo\"\r\n";
  for (const std::string& lines : {std::string(kThreeLines), out_of_order}) {
    SCOPED_TRACE(lines);
    RemakeTable();
    dir_.WriteFile("cust.QED", lines);
    environment_.SetPendingStopSignal(SIGINT, 2);
    FakeTerminal first(false);
    EXPECT_EQ(kSignalExitCodeBase + SIGINT, Run(&first));
    EXPECT_EQ(kBanner + AddingLine() + "    2   records\n", first.Transcript());
    EXPECT_EQ(lines, dir_.ReadFile("cust.QED"));
    EXPECT_EQ(lines == kThreeLines ? "Adams Rome;Jones Oslo;"
                                   : "Adams Rome;Smith Bonn;",
              Records());

    // Run again, the lines stored before show as existing.
    environment_.SetPendingStopSignal(0);
    environment_.SetClockStep(50'000);
    FakeTerminal second(true, 24, 200);
    EXPECT_EQ(kTabfillDone, Run(&second));
    EXPECT_EQ(
        kBanner + AddingLine() +
            "        records\x1b[3;1H        exists\x1b[3;1H        exists"
            "\x1b[3;1H    3Terminated successfully\n",
        second.Transcript());
    EXPECT_EQ("Adams Rome;Jones Oslo;Smith Bonn;", Records());
    EXPECT_FALSE(dir_.ReadFile("cust.QED"));
    environment_.SetClockStep(0);
  }
}

// The console follows the data file's order, whatever the order of its
// keys: each line's count, " exists" for a key already stored and each
// refused line come as the line stands in the file; a table without key
// stores the lines in file order, or none of them.
TEST_F(TabfillTest, ConsoleAndStoredOrderFollowTheDataFile) {
  const std::string long_city(25, 'x');
  const std::string refused = "\"Bates\",\"" + long_city + "\"";
  const std::string lines = "\"Smith\",\"Bonn\"\r\n\"Jones\",\"Oslo\"\r\n" +
                            refused + "\r\n\"Adams\",\"Rome\"\r\n" +
                            "\"Kim\",\"Seoul\"\r\n\"Cole\",\"Lima\"\r\n";
  // Written where the cursor stands, after the row's last write.
  const std::string refusal = " PDOX:  41 text too long for field\n" + refused;
  struct Case {
    int key_count;
    bool on_terminal;
    int exit_code;
    std::string after_adding_line;
    std::string records;
  };
  const Case cases[] = {
      {1, true, kTabfillDataFileKept,
       "        records\x1b[3;1H    1\x1b[3;1H        exists" + refusal +
           "\n\x1b[3;1H    4\x1b[3;1H        exists\x1b[3;1H    6"
           "\x1b[5;1H1 of 6 lines not stored\nnot every line added, QED-file "
           "kept\n",
       "Adams Rome;Cole Lima;Jones Paris;Kim Busan;Smith Bonn;"},
      {1, false, kTabfillDataFileKept,
       refusal + "\n    6   existss\n1 of 6 lines not stored\n"
                 "not every line added, QED-file kept\n",
       "Adams Rome;Cole Lima;Jones Paris;Kim Busan;Smith Bonn;"},
      {0, false, kTabfillDataFileKept,
       refusal + "\n    6   records\n6 of 6 lines not stored\n"
                 "not every line added, QED-file kept\n",
       "Jones Paris;Kim Busan;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.key_count) + " " +
                 std::to_string(c.on_terminal));
    RemakeTable(c.key_count);
    AddRecord("Jones", "Paris");
    AddRecord("Kim", "Busan");
    dir_.WriteFile("cust.QED", lines);
    environment_.SetClockStep(50'000);
    FakeTerminal console(c.on_terminal, 24, 200);
    EXPECT_EQ(c.exit_code, Run(&console));
    EXPECT_EQ(kBanner + AddingLine() + c.after_adding_line,
              console.Transcript());
    EXPECT_EQ(c.records, Records());
    EXPECT_EQ(lines, dir_.ReadFile("cust.QED"));
  }

  // Without the refused line: a table without key takes every line, in the
  // data file's order.
  RemakeTable(0);
  AddRecord("Jones", "Paris");
  const std::string stored =
      "\"Smith\",\"Bonn\"\r\n\"Jones\",\"Oslo\"\r\n"
      "\"Adams\",\"Rome\"\r\n\"Cole\",\"Lima\"\r\n";
  dir_.WriteFile("cust.QED", stored);
  FakeTerminal console(false);
  EXPECT_EQ(kTabfillDone, Run(&console));
  EXPECT_EQ(
      kBanner + AddingLine() + "    4   records\nTerminated successfully\n",
      console.Transcript());
  EXPECT_EQ("Jones Paris;Smith Bonn;Jones Oslo;Adams Rome;Cole Lima;",
            Records());
}

// Records are stored many at a time: over many batches, a key that repeats
// near or far keeps its first line's record, each repeat and each key
// stored before is left as it was, refused lines show in data-file order,
// and a table without key takes every line in data-file order.
TEST_F(TabfillTest, ManyBatchesStoreAndShowAsOneLineAtATime) {
  // A few refused lines; and more refused lines than are held before what
  // was read is stored and shown, so that the import goes on after that.
  struct Case {
    int lines;
    int refuse_every;
  } cases[] = {{3000, 211}, {10'000, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string long_city(25, 'x');
    std::string lines;
    std::string refusals;
    std::map<std::string, std::string> keyed = {{"k0042", "Before"}};
    std::string keyless = "k0042 Before;";
    int not_stored = 0;
    for (int i = 0; i < c.lines; ++i) {
      // A permutation of 0..1999, each of the first 1000 keys twice.
      const int n = (i * 7919) % 2000;
      char key[8];
      std::snprintf(key, sizeof key, "k%04d", n % 1500);
      const std::string city = "c" + std::to_string(i);
      if (i % c.refuse_every == 5 % c.refuse_every) {
        const std::string line =
            "\"" + std::string(key) + "\",\"" + long_city + "\"";
        lines += line + "\r\n";
        refusals += " PDOX:  41 text too long for field\n" + line + "\n";
        ++not_stored;
        continue;
      }
      lines += "\"" + std::string(key) + "\",\"" + city + "\"\r\n";
      keyless += std::string(key) + " " + city + ";";
      keyed.emplace(key, city);  // The first line of a key holds.
    }
    std::string records;
    for (const auto& [key, city] : keyed) records += key + " " + city + ";";
    const std::string total = std::to_string(c.lines);
    for (int key_count : {1, 0}) {
      SCOPED_TRACE(key_count);
      RemakeTable(key_count);
      AddRecord("k0042", "Before");
      dir_.WriteFile("cust.QED", lines);
      FakeTerminal console(false);
      EXPECT_EQ(kTabfillDataFileKept, Run(&console));
      const std::string transcript = console.Transcript();
      const std::string head = kBanner + AddingLine() + refusals;
      EXPECT_EQ(head, transcript.substr(0, head.size()));
      // Lines whose key exists are not counted as not stored.
      const int counted = key_count == 1 ? not_stored : c.lines;
      EXPECT_NE(std::string::npos,
                transcript.find("\n" + std::to_string(counted) + " of " +
                                total + " lines not stored\n"));
      EXPECT_EQ(key_count == 1 ? records : "k0042 Before;", Records());
    }
    // Without the refused lines a table without key takes them all, in
    // order.
    std::string taken;
    for (size_t at = 0; at < lines.size();) {
      const size_t end = lines.find("\r\n", at) + 2;
      if (lines.find(long_city, at) > end) taken += lines.substr(at, end - at);
      at = end;
    }
    RemakeTable(0);
    AddRecord("k0042", "Before");
    dir_.WriteFile("cust.QED", taken);
    FakeTerminal console(false);
    EXPECT_EQ(kTabfillDone, Run(&console));
    EXPECT_EQ(keyless, Records());
  }
}

// A read error that was taken for the end of the file let the tool delete a
// data file whose later lines it never read.
TEST_F(TabfillTest, ReadErrorMidFileKeepsDataFile) {
  std::string lines;
  for (int i = 0; i < 10'000; ++i) {
    lines += "\"N" + std::to_string(i) + "\",\"some city\"\r\n";
  }
  ASSERT_GT(lines.size(), 2u * 64 * 1024);
  const std::string error_line =
      "runtime error: cannot read " + DataFile() + ": Input/output error\n";
  for (bool on_terminal : {false, true}) {
    dir_.WriteFile("cust.QED", lines);
    files_.Fail(
        {.operation = FileOperation::kRead, .path_part = ".QED", .nth = 2});
    FakeTerminal console(on_terminal, 24, 200);
    EXPECT_EQ(kRuntimeFailureExitCode, Run(&console));
    // The failure's line stays whole, the row's final state under it.
    const std::string screen = console.Screen();
    const size_t error_at = screen.find(error_line);
    ASSERT_NE(std::string::npos, error_at) << screen;
    const std::string after = screen.substr(error_at + error_line.size());
    EXPECT_TRUE(after.ends_with("   records\n")) << after;
    EXPECT_EQ(1, std::count(after.begin(), after.end(), '\n')) << after;
    EXPECT_EQ(lines, dir_.ReadFile("cust.QED"));
    RemakeTable();
  }
}

// A data file an earlier run moved aside and did not store, with a new
// batch under the name meanwhile: both are kept, neither is read.
TEST_F(TabfillTest, UnstoredLeftoverBesideANewBatchIsKept) {
  RemakeTable();
  const std::string leftover = dir_.PathOf(".cust.QED.7.importing");
  dir_.WriteFile(".cust.QED.7.importing", kThreeLines);
  dir_.WriteFile("cust.QED", "\"Young\",\"Lima\"\r\n");
  FakeTerminal terminal(false);
  EXPECT_EQ(kTabfillDataFileKept, Run(&terminal));
  EXPECT_NE(std::string::npos,
            terminal.Transcript().find(DataFile() + " read is kept as " +
                                       leftover + "\n"))
      << terminal.Transcript();
  EXPECT_EQ(kThreeLines, dir_.ReadFile(".cust.QED.7.importing"));
  EXPECT_EQ("\"Young\",\"Lima\"\r\n", dir_.ReadFile("cust.QED"));
  EXPECT_EQ("", Records());
}

// A file system on which a user's change to the data file lands just
// after the nth look at a data file's stamp, the moment Tabfill decides
// whether the file is still the one it read (the first look is the one
// before the turn, whether there is a data file at all).
class ChangedAfterALook : public testing::FailingFileSystem {
 public:
  ChangedAfterALook(int nth, std::function<void()> change)
      : nth_(nth), change_(std::move(change)) {}

  bool StampOf(const std::string& path, FileStamp* stamp,
               FileError* err) override {
    const bool found = FailingFileSystem::StampOf(path, stamp, err);
    if (path.find(".QED") != std::string::npos && ++looks_ == nth_) change_();
    return found;
  }
  bool Changed() const { return looks_ >= nth_; }

 private:
  int nth_;
  int looks_ = 0;
  std::function<void()> change_;
};

// A change that came between that decision and the save, or the removal,
// saved lines that the kept file still held (a rerun stored them twice in a
// table without key) or deleted a new batch. Whenever the change lands, a
// rerun of what is left stores every line once; a replaced file's lines,
// though, only where the table has a key.
TEST_F(TabfillTest, DataFileChangedWhileTheRunEndsIsNeverImportedTwiceOrLost) {
  const std::string later = "\"Young\",\"Lima\"\r\n";
  for (const int key_count : {1, 0}) {
    for (const bool replaced : {false, true}) {
      for (const int nth : {2, 3}) {
        SCOPED_TRACE(std::string(replaced ? "replaced" : "appended") +
                     (key_count == 0 ? ", no key" : ", keyed") + ", look " +
                     std::to_string(nth));
        RemakeTable(key_count);
        dir_.WriteFile("cust.QED", kThreeLines);
        ChangedAfterALook files(nth, [&] {
          if (replaced) {
            dir_.WriteFile("new.QED", later);
            std::filesystem::rename(dir_.PathOf("new.QED"), DataFile());
          } else {  // As a shell's >>.
            std::ofstream(DataFile(), std::ios::app) << later;
          }
        });
        FakeTerminal console(false);
        ToolContext context({Table()}, &files, &environment_, &console);
        const int exit_code = RunTool(context, RunTabfill);
        if (!files.Changed()) {  // The run looked fewer times.
          EXPECT_EQ(kTabfillDone, exit_code);
          continue;
        }
        EXPECT_TRUE(exit_code == kTabfillDone ||
                    exit_code == kTabfillDataFileKept)
            << console.Transcript();
        if (dir_.ReadFile("cust.QED")) {
          EXPECT_EQ(kTabfillDone, Run(&terminal_));
        }
        EXPECT_FALSE(dir_.ReadFile("cust.QED"));
        const std::string records = Records();
        if (replaced && key_count == 0 && records == "Young Lima;") {
          continue;  // The file read was replaced before the save.
        }
        std::string expected = "Adams Rome;Jones Oslo;Smith Bonn;Young Lima;";
        if (key_count == 0 && !records.starts_with("Adams")) {
          expected = "Young Lima;Adams Rome;Jones Oslo;Smith Bonn;";
        }
        EXPECT_EQ(expected, records);
      }
    }
  }
}

// A file system on which another program looks at the data file, with an
// open that does not wait, just after Tabfill's first lease on it.
class LookedAtUnderTheLease : public testing::FailingFileSystem {
 public:
  std::unique_ptr<FileLease> TakeWriteLease(const std::string& path,
                                            bool* held_open,
                                            FileError* err) override {
    std::unique_ptr<FileLease> lease =
        FailingFileSystem::TakeWriteLease(path, held_open, err);
    if (leases_++ == 0) {
      const int looker = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
      if (looker >= 0) ::close(looker);
    }
    return lease;
  }

 private:
  int leases_ = 0;
};

// Another Tabfill checking, with an open refused by the lease, that the
// data file was there broke the lease, and the file was kept as held open.
TEST_F(TabfillTest, DataFileOnlyLookedAtIsRemoved) {
  for (const int key_count : {1, 0}) {
    SCOPED_TRACE(key_count == 0 ? "no key" : "keyed");
    RemakeTable(key_count);
    dir_.WriteFile("cust.QED", kThreeLines);
    LookedAtUnderTheLease files;
    FakeTerminal console(false);
    ToolContext context({Table()}, &files, &environment_, &console);
    EXPECT_EQ(kTabfillDone, RunTool(context, RunTabfill))
        << console.Transcript();
    EXPECT_FALSE(dir_.ReadFile("cust.QED"));
    EXPECT_EQ("Adams Rome;Jones Oslo;Smith Bonn;", Records());
  }
}

// A program appending to the data file while Tabfill ran lost every line it
// wrote after Tabfill's last look at the file's stamp, and Tabfill said 0.
TEST_F(TabfillTest, DataFileAnotherProgramHoldsOpenIsKept) {
  const std::string later = "\"Young\",\"Lima\"\r\n";
  for (const int key_count : {1, 0}) {
    SCOPED_TRACE(key_count == 0 ? "no key" : "keyed");
    RemakeTable(key_count);
    dir_.WriteFile("cust.QED", kThreeLines);
    // The writer, as a shell's >> that has not ended yet.
    const int writer =
        ::open(DataFile().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_LE(0, writer);
    FakeTerminal console(false);
    EXPECT_EQ(kTabfillDataFileKept, Run(&console));
    const std::string not_stored = key_count == 0 ? "3" : "0";
    EXPECT_EQ(kBanner + AddingLine() + "    3   records\n" + DataFile() +
                  " is held open by another program\n" + not_stored +
                  " of 3 lines not stored\n"
                  "not every line added, QED-file kept\n",
              console.Transcript());
    ASSERT_EQ(static_cast<ssize_t>(later.size()),
              ::write(writer, later.data(), later.size()));
    ::close(writer);
    EXPECT_EQ(kThreeLines + later, dir_.ReadFile("cust.QED"));

    // Once the writer is done, the rerun stores every line once.
    EXPECT_EQ(kTabfillDone, Run(&terminal_));
    EXPECT_FALSE(dir_.ReadFile("cust.QED"));
    EXPECT_EQ("Adams Rome;Jones Oslo;Smith Bonn;Young Lima;", Records());
  }
}

// The step at which KillAtStep ends the process, as a kill -9 would: no
// destructor, exit handler or engine end runs.
ImportStep kill_step = ImportStep::kLinesRead;
constexpr int kKilledExitCode = 99;

void KillAtStep(ImportStep step) {
  if (step == kill_step) ::_exit(kKilledExitCode);
}

// An import killed after any of its numbered steps leaves what the rerun
// finishes exactly: every line stored once, the data file gone, nothing
// left under an importing name.
TEST_F(TabfillTest, ImportKilledAtEachStepLeavesTheRerunExact) {
  struct Case {
    int key_count;
    ImportStep step;
    int rerun_exit_code;
    std::string rerun_line;  // A line the rerun writes.
  };
  const std::string stored_earlier = " was stored by an earlier run, removed\n";
  const Case cases[] = {
      {1, ImportStep::kLinesRead, kTabfillDone, "    3   records\n"},
      {1, ImportStep::kSaved, kTabfillDone, "        exists"},
      {1, ImportStep::kDataFileTaken, kTabfillNoDataFile, ".QED not found"},
      {1, ImportStep::kDataFileRemoved, kTabfillNoDataFile, ".QED not found"},
      {0, ImportStep::kLinesRead, kTabfillDone, "    3   records\n"},
      {0, ImportStep::kTokenSet, kTabfillDone, "    3   records\n"},
      {0, ImportStep::kDataFileTaken, kTabfillDone,
       " not stored by an earlier run, put back\n"},
      {0, ImportStep::kSaved, kTabfillNoDataFile, stored_earlier},
      {0, ImportStep::kDataFileRemoved, kTabfillNoDataFile, ".QED not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("key fields " + std::to_string(c.key_count) + ", step " +
                 std::to_string(static_cast<int>(c.step)));
    RemakeTable(c.key_count);
    dir_.WriteFile("cust.QED", kThreeLines);

    kill_step = c.step;
    const pid_t child = ::fork();
    ASSERT_LE(0, child);
    if (child == 0) {
      SetImportStepHook(KillAtStep);
      FakeTerminal console(false);
      ::_exit(Run(&console));
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(kKilledExitCode, WEXITSTATUS(status)) << "step not reached";

    FakeTerminal rerun(false);
    EXPECT_EQ(c.rerun_exit_code, Run(&rerun)) << rerun.Transcript();
    EXPECT_NE(std::string::npos, rerun.Transcript().find(c.rerun_line))
        << rerun.Transcript();
    EXPECT_EQ("Adams Rome;Jones Oslo;Smith Bonn;", Records());
    EXPECT_FALSE(dir_.ReadFile("cust.QED"));
    for (const std::string& name : dir_.List()) {
      EXPECT_FALSE(name.ends_with(".importing")) << name;
    }

    // A data file moved aside by the killed run goes with a later import,
    // once a day old.
    dir_.WriteFile("cust.QED", "\"Young\",\"Lima\"\r\n");
    environment_.SetWallClockMicros(
        std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count() +
        2 * kLeftoverAgeMicros);
    EXPECT_EQ(kTabfillDone, Run(&rerun));
    environment_.SetWallClockMicros(0);
    for (const std::string& name : dir_.List()) {
      EXPECT_TRUE(name.starts_with("cust.DB") || name == ".cust.DB.LCK")
          << name;
    }
  }
}

}  // namespace
}  // namespace gophertab
