/*
 * Checks what StatusRow sends to the console, byte for byte, and what the screen then shows.
 * RunRow gives each test a row inside a tool run with a clock that moves by a fixed step, so that
 * which writes are painted and which are held back is known in advance. The transcript proves the
 * order of writes and cursor moves, the screen their combined effect.
 */
#include "tabletools/status_row.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/engine/engine_result.h"
#include "common/testing/fake_environment.h"
#include "common/testing/fake_terminal.h"
#include "common/text_routines.h"
#include "common/tool_runtime.h"

namespace gophertab {
namespace {

using testing::FakeEnvironment;
using testing::FakeTerminal;

// Runs steps on a StatusRow of a tool run on terminal, the clock moving on
// by step_micros at every reading.
void RunRow(FakeTerminal* terminal, int64_t step_micros,
            const std::function<void(StatusRow&)>& steps) {
  FakeEnvironment environment;
  // On a terminal, Start and each Overwrite or OverwriteCount read the clock once, so the n-th
  // write after Start is judged at n times the step.
  environment.SetClockStep(step_micros);
  ToolContext context({}, nullptr, &environment, terminal);
  ASSERT_EQ(0, RunTool(context, [&](ToolContext& c) {
              StatusRow row(c);
              steps(row);
            }));
}

TEST(StatusRowTest, OverwritesFromColumnOneAndEndsBelowTheRow) {
  FakeTerminal terminal;
  // A step of 60 ms is longer than the repaint interval, so both writes are painted. Each covers
  // columns 1 to 5 only, and "   records" stays from Start.
  RunRow(&terminal, 60'000, [](StatusRow& row) {
    row.Start("        records");
    row.Overwrite("    1");
    row.Overwrite("    2");
    row.End();
  });
  EXPECT_EQ("        records\x1b[1;1H    1\x1b[1;1H    2\n",
            terminal.Transcript());
  EXPECT_EQ("    2   records\n", terminal.Screen());
  EXPECT_EQ(2, terminal.ScreenCursorRow());
}

TEST(StatusRowTest, PaintsAtMostEvery50MsAndAlwaysTheFinalState) {
  FakeTerminal terminal;
  // With 1 ms a reading, the i-th write falls at i ms. Finish paints without asking the throttle,
  // which is how 120 gets out only 20 ms after 100.
  RunRow(&terminal, 1'000, [](StatusRow& row) {
    row.Start("        records");
    for (int i = 1; i <= 120; ++i) row.Overwrite(std::to_string(i));
    row.Finish();
  });
  // Start reads the clock at 0 ms; paints at 50 and 100 ms, then Finish.
  EXPECT_EQ("        records\x1b[1;1H50\x1b[1;1H100\x1b[1;1H120",
            terminal.Transcript());
  EXPECT_EQ("120     records\n", terminal.Screen());
}

TEST(StatusRowTest, PaintsEveryColumnChangedSinceTheLastPaint) {
  FakeTerminal terminal;
  // The first write changes 14 columns and stays unpainted; the second changes 5. The paint must
  // cover the larger width, 14, and then move the cursor back to column 6. Column 15 was never
  // overwritten, so the last letter of "records" remains after "exists".
  RunRow(&terminal, 30'000, [](StatusRow& row) {
    row.Start("        records");
    row.Overwrite("        exists");  // At 30 ms: not painted.
    row.Overwrite("    3");           // At 60 ms.
    row.End();
  });
  // The cursor goes back to where the last write ended.
  EXPECT_EQ("        records\x1b[1;1H    3   exists\x1b[1;6H\n",
            terminal.Transcript());
  EXPECT_EQ("    3   existss\n", terminal.Screen());
}

TEST(StatusRowTest, LinesGoBelowAndTheRowIsRepaintedAboveThem) {
  FakeTerminal terminal;
  // MoveToRowStart lets the report overwrite row 1, and the next line goes to row 2. Before
  // painting "    2" the row notes that the cursor is on row 3, and End returns there by a cursor
  // move instead of writing a line end.
  RunRow(&terminal, 60'000, [](StatusRow& row) {
    row.Start("        records");
    row.Overwrite("    1");
    row.MoveToRowStart();
    row.Report(kKeyExists);
    row.WriteLine("\"Smith\",\"x\"");
    row.Overwrite("    2");
    row.End();
  });
  EXPECT_EQ(
      "        records\x1b[1;1H    1\x1b[1;1H PDOX:  97 key exists\n"
      "\"Smith\",\"x\"\n\x1b[1;1H    2\x1b[3;1H",
      terminal.Transcript());
  EXPECT_EQ("    2:  97 key exists\n\"Smith\",\"x\"\n", terminal.Screen());
  EXPECT_EQ(3, terminal.ScreenCursorRow());
  EXPECT_EQ(1, terminal.ScreenCursorColumn());
}

TEST(StatusRowTest, OffATerminalWritesOnlyTheFinalStateOnce) {
  FakeTerminal file(/*is_terminal=*/false);
  // Off a terminal, Start and Overwrite only change the stored text, so "a line" comes out first.
  // Finish then writes the row, and the Finish within End finds it already written.
  RunRow(&file, 60'000, [](StatusRow& row) {
    row.Start("        records");
    row.Overwrite("    1");
    row.WriteLine("a line");
    row.Overwrite("    2");
    row.Finish();
    row.End();
  });
  EXPECT_EQ("a line\n    2   records\n", file.Transcript());
}

TEST(StatusRowTest, AfterAFailureTheFinalStateIsALineOfItsOwn) {
  FakeTerminal terminal;
  RunRow(&terminal, 60'000, [](StatusRow& row) {
    row.Start("        records");
    row.Overwrite("    1");
    row.WriteLine("runtime error");  // As a failure's line stands.
    row.FinishAfterFailure();
    row.Finish();  // The exit handling's: nothing more.
  });
  EXPECT_EQ("    1runtime error\n    1   records\n", terminal.Screen());
  EXPECT_EQ("        records\x1b[1;1H    1runtime error\n    1   records\n",
            terminal.Transcript());
}

// An import writes its count for every record through OverwriteCount, which
// formats it only when the row is shown: every byte on the console is as
// when each count is written through Overwrite.
TEST(StatusRowTest, CountsWrittenLazilyShowAsWhenWrittenAtOnce) {
  struct Case {
    bool on_terminal;
    int64_t step_micros;
    bool failure;
  };
  // At 20 ms some counts are passed over between paints, and at 60 ms none are. With a step of 0
  // the clock stands still, which leaves the painting to calls such as MoveToRowStart that do not
  // wait for the throttle.
  const Case cases[] = {{true, 0, false},      {true, 20'000, false},
                        {true, 60'000, false}, {false, 60'000, false},
                        {true, 20'000, true},  {false, 0, true}};
  for (const Case& c : cases) {
    std::string transcripts[2];
    std::string screens[2];
    for (int lazy = 0; lazy < 2; ++lazy) {
      // Both ways read the clock once per call on a terminal, so their paints fall at the same
      // moments and the transcripts can be compared.
      const auto count = [lazy](StatusRow& row, int64_t n) {
        if (lazy) {
          row.OverwriteCount(n, 5);
        } else {
          row.Overwrite(RightAligned(n, 5));
        }
      };
      FakeTerminal terminal(c.on_terminal);
      RunRow(&terminal, c.step_micros, [&](StatusRow& row) {
        row.Start("        records");
        for (int64_t n = 1; n <= 7; ++n) count(row, n);
        // A count may still be pending here. Overwrite has to settle it first, or the older count
        // would later be laid over this newer text.
        row.Overwrite("        exists");
        count(row, 9);
        row.MoveToRowStart();
        row.Report(kKeyExists);
        row.WriteLine("\"Smith\",\"x\"");
        count(row, 10);
        // If 10 is still pending it is dropped without being formatted; this is not visible
        // because the new count covers at least the same five columns. Six digits in a width of 5
        // also test a count wider than its field.
        count(row, 123456);
        if (c.failure) {
          row.WriteLine("runtime error");
          row.FinishAfterFailure();
        }
        row.End();
      });
      transcripts[lazy] = terminal.Transcript();
      screens[lazy] = terminal.Screen();
    }
    // Index 0 holds the run through Overwrite, index 1 the one through OverwriteCount.
    EXPECT_EQ(transcripts[0], transcripts[1])
        << c.on_terminal << " " << c.step_micros << " " << c.failure;
    EXPECT_EQ(screens[0], screens[1]);
  }
}

}  // namespace
}  // namespace gophertab
