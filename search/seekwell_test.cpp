/*
 * Runs Seekwell inside the test process and checks what its caller sees: the exit code, the
 * console transcript and the result files. The fixture places the program file in a temporary
 * directory, so the result files and the lock land there too. The engine is shared by the whole
 * process, so a test that leaves it running has to end it before the next one, and InitEngine or
 * ExitEngine succeeding afterwards shows in which state a run left it. CheckEngineResult is also
 * driven directly, through RunTool with a context of its own.
 */
#include "search/seekwell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/testing/failing_file_system.h"
#include "common/testing/fake_environment.h"
#include "common/testing/fake_terminal.h"
#include "common/testing/temp_dir.h"
#include "common/testing/test_tables.h"
#include "common/testing/tool_fixture.h"
#include "common/tool_runtime.h"

namespace gophertab {
namespace {

using testing::FakeEnvironment;
using testing::FakeTerminal;
using testing::FileOperation;
using testing::TempDir;

// Begins RESULTS.TXT in every run that gets as far as writing it, a usage stop included. Lines in
// the file end in \r\n, those on the console in a plain \n.
constexpr char kHeading[] = "\t\tThe results of your last search\r\n";

// Seekwell run in this process, its program file in a temporary directory.
class SeekwellRunTest : public testing::ToolFixture {
 protected:
  SeekwellRunTest() { environment_.SetProgramPath(dir_.PathOf("Seekwell")); }

  // args holds the words after the program name; the answer is the exit code.
  int Run(std::vector<std::string> args) {
    return RunInContext(std::move(args), RunSeekwell);
  }

  // An absent file reads as "<missing>", which keeps it apart from an empty one.
  std::string Results() const {
    return dir_.ReadFile("RESULTS.TXT").value_or("<missing>");
  }
};

// One argument is below the two that a search needs, so the usage line goes to RESULTS.TXT and the
// console gets only its blank line. InitEngine fails on a started engine, as the next test shows,
// so its success here proves that the run left it alone.
TEST_F(SeekwellRunTest, UsageNeverStartsTheEngine) {
  EXPECT_EQ(1, Run({"T"}));
  EXPECT_EQ("\n", terminal_.Transcript());
  EXPECT_EQ(std::string(kHeading) + "usage: Seekwell table field what\r\n",
            Results());
  // The engine was never started, so it starts now.
  EXPECT_EQ(kSuccess, InitEngine());
  EXPECT_EQ(kSuccess, ExitEngine());
}

TEST_F(SeekwellRunTest, FailedInitEngineStopsWithItsPdoxLine) {
  // Started beforehand, so that the InitEngine of the run itself fails with code 2. The ExitEngine
  // after the run succeeds because that failure leaves this engine running.
  ASSERT_EQ(kSuccess, InitEngine());
  EXPECT_EQ(1, Run({"T", "NAME", "x"}));
  EXPECT_EQ(kSuccess, ExitEngine());
  EXPECT_EQ("\nPDOX:2 engine already started\n", terminal_.Transcript());
  EXPECT_EQ(std::string(kHeading) + "PDOX:2 engine already started\r\n",
            Results());
}

TEST_F(SeekwellRunTest, ListsTheMatchAndShutsTheEngineDown) {
  const std::string table = dir_.PathOf("T");
  testing::MakeTable(table, {{"NAME", "A10"}}, 1, {{"Ann"}, {"Bob"}});
  // The '*' makes "B" a prefix: Ann is passed over and Bob listed. The field name is padded to 12
  // columns before the colon.
  EXPECT_EQ(0, Run({table, "NAME", "B*"}));
  EXPECT_EQ("\n", terminal_.Transcript());
  EXPECT_EQ(std::string(kHeading) + "NAME        : Bob\r\n\r\n", Results());
  // Succeeds only when the run has ended its engine.
  EXPECT_EQ(kSuccess, InitEngine());
  EXPECT_EQ(kSuccess, ExitEngine());
}

TEST_F(SeekwellRunTest, DashISearchesAsAVisitorMeansTheWords) {
  const std::string table = dir_.PathOf("T");
  testing::MakeTable(table, {{"NAME", "A10"}, {"BORN", "D"}}, 1,
                     {{"Ann", "1979-05-05"}, {"Bergström", ""}, {"Bob", ""}});
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string console;
    std::string results;  // After the heading.
  };
  const std::string ann =
      "NAME        : Ann\r\nBORN        : 05 May 1979\r\n\r\n";
  // A blank date is listed as its label with nothing after it.
  const std::string berg = "NAME        : Bergström\r\nBORN        : \r\n\r\n";
  // "BERGSTROM" finds Bergström because case and accents are folded, and "b*" lists Bergström and
  // Bob in table order. The date arrives as three words and is read as one. "May" alone is no
  // date, which is a report with exit code 0, while a name without a match is a stop with exit
  // code 1. The -i is not counted as an argument, so with the table alone the usage line follows.
  const Case cases[] = {
      {{"-i", table, "NAME", "BERGSTROM"}, 0, "\n", berg},
      {{"-i", table, "NAME", "b*"},
       0,
       "\n",
       berg + "NAME        : Bob\r\nBORN        : \r\n\r\n"},
      {{"-i", table, "BORN", "05", "May", "1979"}, 0, "\n", ann},
      {{"-i", table, "BORN", "May"}, 0, "\n", "illegal date: May\r\n"},
      {{"-i", table, "NAME", "Nobody"},
       1,
       "\nPDOX:89 record not found\n",
       "PDOX:89 record not found\r\n"},
      {{"-i", table}, 1, "\n", "usage: Seekwell table field what\r\n"},
      // Without -i, as always: case counts.
      {{table, "NAME", "ann"},
       1,
       "\nPDOX:89 record not found\n",
       "PDOX:89 record not found\r\n"},
  };
  // Each case has its own terminal, so the transcript holds one run only. Runs that end normally
  // have already shut the engine down, so the result of the ExitEngine below is dropped.
  for (const Case& c : cases) {
    FakeTerminal terminal(false);
    EXPECT_EQ(c.exit_code, RunInContext(c.args, RunSeekwell, &terminal))
        << c.args.back();
    EXPECT_EQ(c.console, terminal.Transcript());
    EXPECT_EQ(std::string(kHeading) + c.results, Results());
    // A stop leaves the engine running.
    static_cast<void>(ExitEngine());
  }
}

TEST(CheckEngineResultTest, WritesTheLineWhereverItStillCan) {
  struct Case {
    bool results_open;
    EngineResult code;
    int exit_code;
    std::string console;
    std::string results;
  };
  // The code -3 has no text of its own: the line keeps the number and says "unknown error".
  const Case cases[] = {
      {.results_open = true,
       .code = kSuccess,
       .exit_code = 0,
       .console = "",
       .results = "first\r\n"},
      {.results_open = true,
       .code = kRecordNotFound,
       .exit_code = 1,
       .console = "PDOX:89 record not found\n",
       .results = "first\r\nPDOX:89 record not found\r\n"},
      // After the results file is closed (a failed ExitEngine) only the
      // console gets the line.
      {.results_open = false,
       .code = kDiskError,
       .exit_code = 1,
       .console = "PDOX:3 table file cannot be read or written\n",
       .results = "first\r\n"},
      {.results_open = true,
       .code = -3,
       .exit_code = 1,
       .console = "PDOX:-3 unknown error\n",
       .results = "first\r\nPDOX:-3 unknown error\r\n"},
  };
  for (const Case& c : cases) {
    // A new directory for each case, so no case can read the file of the one before.
    TempDir dir;
    FakeEnvironment environment;
    FakeTerminal terminal(/*is_terminal=*/false);
    ToolContext context({}, PosixFileSystem(), &environment, &terminal);
    // RunTool turns a stop inside the body into the exit code; a body that runs to its end gives
    // 0.
    const int exit_code = RunTool(context, [&](ToolContext& ctx) {
      TextFile results(&ctx);
      results.Assign(dir.PathOf("RESULTS.TXT"));
      results.CreateReplacing();
      results.Write("first\r\n");
      if (!c.results_open) results.Close();
      CheckEngineResult(ctx, results, c.code);
      // After kSuccess the check returns with the file still open, and it has to be closed before
      // its text is read back.
      if (results.IsOpen()) results.Close();
    });
    EXPECT_EQ(c.exit_code, exit_code) << c.code;
    EXPECT_EQ(c.console, terminal.Transcript()) << c.code;
    EXPECT_EQ(c.results, dir.ReadFile("RESULTS.TXT").value_or("<missing>"))
        << c.code;
  }
}

TEST_F(SeekwellRunTest, NoLockNoResultFiles) {
  files_.Fail({.operation = FileOperation::kLock,
               .path_part = "",
               .reason = "No locks available"});
  // A failed file operation ends with 100, apart from the 1 of a usage or engine stop.
  EXPECT_EQ(100, Run({"T", "NAME", "x"}));
  EXPECT_EQ("runtime error: cannot lock " + dir_.PathOf(".RESULTS.LCK") +
                ": No locks available\n",
            terminal_.Transcript());
  // The lock comes before any result file, so a run that cannot get it leaves the directory empty.
  EXPECT_EQ(std::vector<std::string>{}, dir_.List());
}

// A results file that cannot be written leaves the one of the run before.
TEST_F(SeekwellRunTest, FailedWriteKeepsThePreviousResults) {
  dir_.WriteFile("RESULTS.TXT", "previous\r\n");
  files_.Fail({.operation = FileOperation::kWrite,
               .path_part = "RESULTS.TXT",
               .reason = "No space left on device"});
  EXPECT_EQ(100, Run({"T", "NAME", "x"}));
  EXPECT_EQ("runtime error: cannot write " + dir_.PathOf("RESULTS.TXT") +
                ": No space left on device\n",
            terminal_.Transcript());
  EXPECT_EQ("previous\r\n", Results());
  // The exact list also shows that no temporary file stays behind after the failed write.
  EXPECT_EQ(
      (std::vector<std::string>{".RESULTS.LCK", "RESULTS.PDX", "RESULTS.TXT"}),
      dir_.List());
}

// Regression: the half-written result files of killed runs stayed forever.
TEST_F(SeekwellRunTest, RemovesDayOldResultFilesOfKilledRuns) {
  // The first two have the form of Seekwell's own temporary files. The third has four letters in
  // the middle instead of ten and the fourth another base name, so both must survive at any age.
  const std::vector<std::string> planted = {
      ".RESULTS.TXT.abcdefghij.tmp", ".RESULTS.PDX.abcdefghij.tmp",
      ".RESULTS.TXT.abcd.tmp", ".OTHER.TXT.abcdefghij.tmp"};
  const std::vector<std::string> removed = {".RESULTS.TXT.abcdefghij.tmp",
                                            ".RESULTS.PDX.abcdefghij.tmp"};
  // The planted files get their times from the real clock, so the fake clock has to start from it
  // as well.
  const int64_t real_now =
      std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count();
  // Computed in 64 bits: 172,800,000,000 microseconds do not fit in 32.
  constexpr int64_t kTwoDaysMicros = int64_t{2} * 24 * 3600 * 1'000'000;
  // The fresh round comes first and must keep all four files; they are then written again and the
  // clock is set two days ahead.
  for (const bool old : {false, true}) {
    SCOPED_TRACE(old ? "a day old" : "fresh");
    for (const std::string& name : planted) dir_.WriteFile(name, "left");
    environment_.SetWallClockMicros(real_now + (old ? kTwoDaysMicros : 0));
    // A run that ends at the usage line is enough to clear old files away.
    EXPECT_EQ(1, Run({"T"}));
    for (const std::string& name : planted) {
      const bool gone = old && std::find(removed.begin(), removed.end(),
                                         name) != removed.end();
      EXPECT_EQ(gone, !dir_.ReadFile(name).has_value()) << name;
    }
  }
}

TEST_F(SeekwellRunTest, StopSignalBetweenRecordsDiscardsTheUnfinishedList) {
  const std::string table = dir_.PathOf("T");
  testing::MakeTable(table, {{"NAME", "A10"}}, 1, {{"Ann"}, {"Bob"}});
  environment_.SetPendingStopSignal(SIGTERM);
  // A stop by signal exits with 128 plus its number, 143 for SIGTERM.
  EXPECT_EQ(128 + SIGTERM, Run({table, "NAME", "Ann"}));
  // The list is dropped rather than put in place, so a partial one is never taken for a whole
  // result.
  EXPECT_EQ("<missing>", Results());
  // The stop left the engine running.
  EXPECT_EQ(kSuccess, ExitEngine());
}

}  // namespace
}  // namespace gophertab
