/*
 * Checks what the reporting functions write and how a tool ends after them. The tools are small
 * lambdas run by RunTool on a fake terminal, whose transcript is compared as a whole, so an extra
 * line fails a test just as a missing one does. RunTool's return value gives the exit code. The
 * tests of the exit handler also call InitEngine and ExitEngine, or leave them out, to see what
 * the handler did with the engine.
 */
#include "tabletools/engine_report.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "common/engine/engine.h"
#include "common/testing/failing_file_system.h"
#include "common/testing/fake_environment.h"
#include "common/testing/fake_terminal.h"
#include "common/tool_runtime.h"

namespace gophertab {
namespace {

using testing::FailingFileSystem;
using testing::FakeEnvironment;
using testing::FakeTerminal;

class EngineReportTest : public ::testing::Test {
 protected:
  int Run(const std::function<void(ToolContext&)>& tool) {
    return RunTool(context_, tool);
  }

  FailingFileSystem files_;
  FakeEnvironment environment_;
  FakeTerminal terminal_;
  ToolContext context_{{}, &files_, &environment_, &terminal_};
};

TEST_F(EngineReportTest, ReportEngineResultLine) {
  struct Case {
    EngineResult result;
    std::string line;
  };
  // The code is padded to 4 columns, a minus sign included: 3 gets three blanks, 97 and -5 get
  // two, 1000 gets none.
  const Case cases[] = {
      {3, " PDOX:   3 table file cannot be read or written\n"},
      {kKeyExists, " PDOX:  97 key exists\n"},
      {1000, " PDOX:1000 unknown error\n"},
      {12345, " PDOX:12345 unknown error\n"},  // Written whole, never cut.
      {-5, " PDOX:  -5 unknown error\n"},
  };
  for (const Case& c : cases) {
    // Each case has a terminal of its own, so the transcript holds that case's line alone.
    FakeTerminal terminal;
    ToolContext context({}, &files_, &environment_, &terminal);
    EXPECT_EQ(0, RunTool(context, [&](ToolContext& tool) {
                ReportEngineResult(tool, c.result);
              }));
    EXPECT_EQ(c.line, terminal.Transcript());
  }
}

TEST_F(EngineReportTest, SuccessWritesNothing) {
  EXPECT_EQ(0, Run([](ToolContext& c) {
              ReportEngineResult(c, kSuccess);
              StopOnEngineError(c, kSuccess, 2);
              c.Con().WriteLine("went on");
            }));
  EXPECT_EQ("went on\n", terminal_.Transcript());
}

TEST_F(EngineReportTest, StopOnEngineErrorStopsWithItsExitCode) {
  EXPECT_EQ(2, Run([](ToolContext& c) {
              ReportEngineResult(c, kDiskError);  // Reports and goes on.
              StopOnEngineError(c, kTableNotFound, 2);
              // Would show up in the transcript if StopOnEngineError returned.
              c.Con().WriteLine("never");
            }));
  EXPECT_EQ(
      " PDOX:   3 table file cannot be read or written\n"
      "Engine error: table not found\n",
      terminal_.Transcript());
}

constexpr std::array<ExitMessage, 2> kMessages = {{
    {0, "Terminated successfully"},
    {2, "no such Table"},
}};

TEST_F(EngineReportTest, ExitHandlerShutsTheEngineDownOnEveryWayOut) {
  struct Case {
    int exit_code;
    std::string closing;
  };
  const Case cases[] = {
      {0, "Terminated successfully\n"},
      {2, "no such Table\n"},
      {7, ""},  // No entry: no line, but the engine is still shut down.
      {kRuntimeFailureExitCode, ""},
  };
  for (const Case& c : cases) {
    FakeTerminal terminal;
    ToolContext context({}, &files_, &environment_, &terminal);
    EXPECT_EQ(c.exit_code, RunTool(context, [&](ToolContext& tool) {
                InstallExitHandler(tool, kMessages);
                ASSERT_EQ(kSuccess, InitEngine());
                // For 0 the tool simply returns, so the cases cover both ways out, the plain
                // return and the stop.
                if (c.exit_code != 0) StopTool(c.exit_code);
              }));
    // The closing line standing alone also shows that ExitEngine succeeded, as a failure would
    // have put a " PDOX:" line before it.
    EXPECT_EQ(c.closing, terminal.Transcript()) << c.exit_code;
    // ExitEngine ran: the engine starts afresh.
    ASSERT_EQ(kSuccess, InitEngine()) << c.exit_code;
    // Leaves the engine stopped for the InitEngine of the next case.
    ASSERT_EQ(kSuccess, ExitEngine());
  }
}

TEST_F(EngineReportTest, FailedExitEngineIsReportedBeforeTheClosingLine) {
  // Without InitEngine, ExitEngine fails; its line comes first.
  EXPECT_EQ(0, Run([](ToolContext& c) { InstallExitHandler(c, kMessages); }));
  EXPECT_EQ(" PDOX:   1 engine not started\nTerminated successfully\n",
            terminal_.Transcript());
}

}  // namespace
}  // namespace gophertab
