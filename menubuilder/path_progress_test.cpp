/*
 * Checks what PathProgress writes on a terminal and without one. ShowPaths drives it inside
 * RunTool with a fake clock, which makes the repaint times exact; the tests then compare either
 * the raw transcript, with its escape sequences, or the screen as it finally looks.
 */
#include "menubuilder/path_progress.h"

#include <gtest/gtest.h>

#include <string>

#include "common/testing/fake_environment.h"
#include "common/testing/fake_terminal.h"
#include "common/tool_runtime.h"

namespace gophertab {
namespace {

using testing::FakeEnvironment;
using testing::FakeTerminal;

// Shows "/t/f1" .. "/t/f<count>" 1 ms apart, with a message line after
// message_after paths (0 for none), then finishes with the line end that
// menumill writes last.
void ShowPaths(FakeTerminal* terminal, int count, int message_after = 0) {
  FakeEnvironment environment;
  // The clock moves 1000 microseconds per reading, and Show reads it once per path on a terminal.
  environment.SetClockStep(1000);
  ToolContext context({}, nullptr, &environment, terminal);
  ASSERT_EQ(0, RunTool(context, [&](ToolContext& c) {
              PathProgress progress(&c);
              for (int i = 1; i <= count; ++i) {
                progress.Show("/t/f" + std::to_string(i));
                // Paths count from 1, so a message_after of 0 never matches.
                if (i == message_after) progress.WriteMessageLine("note");
              }
              progress.Finish();
              c.Con().WriteLine("");
            }));
}

TEST(PathProgressTest, TerminalLeavesTheLastPathStandingOnItsRow) {
  FakeTerminal terminal;
  ShowPaths(&terminal, 120);
  EXPECT_EQ("/t/f120\n", terminal.Screen());
  EXPECT_EQ(2, terminal.ScreenCursorRow());
  // Painted at 0, 50 and 100 ms, and the final state.
  EXPECT_EQ("/t/f1\x1b[K\r/t/f51\x1b[K\r/t/f101\x1b[K\r/t/f120\x1b[K\r\n",
            terminal.Transcript());
}

TEST(PathProgressTest, FinalPathIsNotPaintedTwice) {
  FakeTerminal terminal;
  ShowPaths(&terminal, 1);
  // The first path is painted by Show at once, so Finish adds nothing.
  EXPECT_EQ("/t/f1\x1b[K\r\n", terminal.Transcript());
}

TEST(PathProgressTest, MessageTakesTheRowAndTheLastPathFollowsBelow) {
  FakeTerminal terminal;
  ShowPaths(&terminal, 3, 2);
  // Neither f2 nor f3 is due within 50 ms: "note" overwrites f1, and Finish paints f3.
  EXPECT_EQ("note\n/t/f3\n", terminal.Screen());
}

TEST(PathProgressTest, WithoutTerminalOnlyTheFinalPathAsALine) {
  FakeTerminal file(/*is_terminal=*/false);
  ShowPaths(&file, 120, 7);
  EXPECT_EQ("note\n/t/f120\n", file.Transcript());
}

TEST(PathProgressTest, NothingShownWritesNothing) {
  FakeTerminal terminal;
  ShowPaths(&terminal, 0);
  EXPECT_EQ("\n", terminal.Transcript());
}

}  // namespace
}  // namespace gophertab
