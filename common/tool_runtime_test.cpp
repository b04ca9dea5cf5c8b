/*
 * Checks how a tool ends, first on fakes and then on the real platform. The fixture runs tools
 * through RunTool with logging exit handlers, so that one string shows which handlers ran, in what
 * order and with which code. The later tests fork, because signal handling, the controlling
 * terminal and the standard descriptors belong to a whole process. The parent then judges a child
 * by its exit status, by the file that took its standard error, or by what it wrote to a
 * pseudo-terminal.
 */
#include "common/tool_runtime.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <string>

#include "common/testing/failing_file_system.h"
#include "common/testing/fake_environment.h"
#include "common/testing/fake_terminal.h"
#include "common/testing/temp_dir.h"
#include "common/tool_main.h"

namespace gophertab {
namespace {

using testing::FailingFileSystem;
using testing::FakeEnvironment;
using testing::FakeTerminal;
using testing::TempDir;

// A test may call RunTool several times on the one context: RunTool empties the handler chain
// before it returns, so no handler carries over. log_ does carry over unless the test clears it.
class ToolRuntimeTest : public ::testing::Test {
 protected:
  // Runs tool with two exit handlers, "first" and then "second", that log
  // the exit code they receive into log_.
  int RunWithHandlers(const std::function<void(ToolContext&)>& tool) {
    return RunTool(context_, [&](ToolContext& context) {
      context.InstallExitHandler([this](int code) { Log("first", code); });
      context.InstallExitHandler([this](int code) { Log("second", code); });
      tool(context);
      // Reached only when tool returns. A stop or an exception skips it, so its absence from the
      // log shows that the tool was left at once.
      log_ += "end of tool;";
    });
  }

  void Log(const char* what, int code) {
    log_ += std::string(what) + " " + std::to_string(code) + ";";
  }

  // The fakes stand before context_, which is given their addresses: members are built in this
  // order and destroyed in reverse.
  FailingFileSystem files_;
  FakeEnvironment environment_;
  FakeTerminal terminal_;
  ToolContext context_{{}, &files_, &environment_, &terminal_};
  std::string log_;
};

// Puts depth + 1 frames between the caller and the throw: StopFromDeepInside(20, 3) throws in the
// 21st call.
[[noreturn]] void StopFromDeepInside(int depth, int code) {
  if (depth == 0) StopTool(code);
  StopFromDeepInside(depth - 1, code);
}

TEST_F(ToolRuntimeTest, HandlersRunOnceNewestFirstOnEveryWayOut) {
  struct Case {
    const char* way_out;
    std::function<void(ToolContext&)> tool;
    int exit_code;
    std::string log;
  };
  const Case cases[] = {
      {"end of the tool", [](ToolContext&) {}, 0,
       "end of tool;second 0;first 0;"},
      {"StopTool from deep inside",
       [](ToolContext&) { StopFromDeepInside(20, 3); }, 3, "second 3;first 3;"},
      {"StopTool(0)", [](ToolContext&) { StopTool(0); }, 0,
       "second 0;first 0;"},
      {"runtime failure",
       [](ToolContext& c) { RuntimeFailure(c, "read", "x.QED", "gone"); },
       kRuntimeFailureExitCode, "second 100;first 100;"},
      {"stop signal",
       [this](ToolContext& c) {
         environment_.SetPendingStopSignal(SIGTERM);
         StopIfSignalled(c);
       },
       kSignalExitCodeBase + SIGTERM, "second 143;first 143;"},
      {"other exception",
       [](ToolContext&) { throw std::runtime_error("out of memory"); },
       kRuntimeFailureExitCode, "second 100;first 100;"},
  };
  for (const Case& c : cases) {
    log_.clear();
    // A signal left pending by one case would turn a later RuntimeFailure into a stop by that
    // signal.
    environment_.SetPendingStopSignal(0);
    EXPECT_EQ(c.exit_code, RunWithHandlers(c.tool)) << c.way_out;
    EXPECT_EQ(c.log, log_) << c.way_out;
  }
}

TEST_F(ToolRuntimeTest, SignalIsNoticedAtTheNextSafePoint) {
  // With 1 as the second argument, the first check finds nothing and the second finds SIGINT: 128
  // + 2 = 130.
  environment_.SetPendingStopSignal(SIGINT, 1);
  EXPECT_EQ(kSignalExitCodeBase + SIGINT, RunWithHandlers([&](ToolContext& c) {
              StopIfSignalled(c);  // Not yet arrived.
              log_ += "between records;";
              StopIfSignalled(c);
              log_ += "never;";
            }));
  EXPECT_EQ("between records;second 130;first 130;", log_);
}

TEST_F(ToolRuntimeTest, HandlerThatStopsGivesNewCodeAndTheRestStillRun) {
  // A handler that returns hands on the code it was given, and one that stops replaces it. So
  // "newest" passes on 2, "stopping" receives 2 and makes it 5, and "oldest" receives 5, which is
  // also the result.
  int code = RunTool(context_, [&](ToolContext& context) {
    context.InstallExitHandler([this](int code) { Log("oldest", code); });
    context.InstallExitHandler([this](int code) {
      Log("stopping", code);
      StopTool(5);
    });
    context.InstallExitHandler([this](int code) { Log("newest", code); });
    StopTool(2);
  });
  EXPECT_EQ(5, code);
  EXPECT_EQ("newest 2;stopping 2;oldest 5;", log_);
}

TEST_F(ToolRuntimeTest, HandlerWithRuntimeFailureRunsOnce) {
  int code = RunTool(context_, [&](ToolContext& context) {
    context.InstallExitHandler([this](int code) { Log("oldest", code); });
    // The tool itself returns, so this handler receives 0. It has left the chain before it runs,
    // so its own failure does not start it again, and "oldest" receives 100.
    context.InstallExitHandler([this, &context](int code) {
      Log("failing", code);
      RuntimeFailure(context, "write", "a.QSL", "No space left on device");
    });
  });
  EXPECT_EQ(kRuntimeFailureExitCode, code);
  EXPECT_EQ("failing 0;oldest 100;", log_);
  EXPECT_EQ("runtime error: cannot write a.QSL: No space left on device\n",
            terminal_.Transcript());
}

TEST_F(ToolRuntimeTest, StopUnwindsThroughDestructors) {
  // The destructor logs while the stop unwinds the tool. RunTool catches the stop outside the
  // tool's frames, so "unwound;" has to come before the first handler's entry.
  struct Guard {
    std::string* log;
    ~Guard() { *log += "unwound;"; }
  };
  EXPECT_EQ(1, RunWithHandlers([this](ToolContext&) {
              Guard guard{&log_};
              StopFromDeepInside(3, 1);
            }));
  EXPECT_EQ("unwound;second 1;first 1;", log_);
}

TEST_F(ToolRuntimeTest, RuntimeFailureLine) {
  EXPECT_EQ(kRuntimeFailureExitCode, RunTool(context_, [](ToolContext& c) {
              c.Con().WriteLine("before");
              RuntimeFailure(c, "write", "RESULTS.TXT",
                             "No space left on device");
            }));
  EXPECT_EQ(
      "before\n"
      "runtime error: cannot write RESULTS.TXT: No space left on device\n",
      terminal_.Transcript());
}

// Control characters from files and names reached the terminal raw: a
// refused data line with ESC in it, a runtime failure naming a file with
// BEL in its name.
TEST_F(ToolRuntimeTest, ConsoleShowsControlCharactersAsQuestionMarks) {
  // Tab, line feed, ESC and DEL each become one "?", while the byte 0xFF passes unchanged. The
  // literal is split after \x7f because a hex escape takes in every hex digit that follows, and
  // "d" is one.
  EXPECT_EQ("/a?b?c?[31m?d\xff", ConsoleText("/a\tb\nc\x1b[31m\x7f"
                                             "d\xff"));
  EXPECT_EQ(kRuntimeFailureExitCode, RunTool(context_, [](ToolContext& c) {
              c.Con().Write("row\x1b[2J\r");
              // This call's carriage return arrives as a real one, while the "\r" inside the
              // written text shows as "?". The same holds for the line ends of WriteLine and
              // EndLine against the "\n" in the text.
              c.Con().ReturnToLineStart();
              c.Con().WriteLine("line\x07\x1b]0;title\x07\n");
              c.Con().EndLine();
              RuntimeFailure(c, "open", "bell\x07\tfile", "reason\r");
            }));
  EXPECT_EQ(
      "row?[2J?\r"
      "line??]0;title??\n"
      "\n"
      "runtime error: cannot open bell??file: reason?\n",
      terminal_.Transcript());
}

TEST_F(ToolRuntimeTest, FailedConsoleWriteIsRuntimeFailure) {
  terminal_.FailWrites("Input/output error");
  EXPECT_EQ(kRuntimeFailureExitCode,
            RunWithHandlers([](ToolContext& c) { c.Con().WriteLine("lost"); }));
  // No "end of tool;" here: the failed write itself stops the tool, and the handlers still run.
  EXPECT_EQ("second 100;first 100;", log_);
}

TEST_F(ToolRuntimeTest, FailedFinalFlushIsNotSuccess) {
  terminal_.FailFlushes("No space left on device");
  // Tool and handlers end with 0, so the code of the failed flush decides and the result is 100.
  EXPECT_EQ(kRuntimeFailureExitCode, RunWithHandlers([](ToolContext& c) {
              c.Con().WriteLine("output that went nowhere");
            }));
  // An exit code that already tells of a failure stays.
  EXPECT_EQ(2, RunTool(context_, [](ToolContext&) { StopTool(2); }));
}

TEST_F(ToolRuntimeTest, FinalFlushReachesTheTerminal) {
  // The tool asks for no flush, so the one counted is RunTool's last step.
  EXPECT_EQ(0, RunTool(context_, [](ToolContext& c) { c.Con().Write("x"); }));
  EXPECT_EQ(1, terminal_.FlushCount());
}

TEST(RepaintThrottleTest, AtMostEveryFiftyMilliseconds) {
  RepaintThrottle throttle;
  std::string due;
  // The wait counts from the last call that was due, not from the last call: 50'000 is due
  // although 49'999 was asked just before. 99'999 comes 49'999 after that and is too early;
  // 100'000 is due.
  for (int64_t now : {0, 1, 49'999, 50'000, 60'000, 99'999, 100'000, 500'000}) {
    due += throttle.Due(now) ? "Y" : "n";
  }
  EXPECT_EQ("YnnYnnYY", due);
}

// The real platform objects, each in a child process of its own.

// Runs body in a child process and answers its exit status (128 plus the
// signal number when a signal ended it).
int ExitStatusOfChild(const std::function<int()>& body) {
  // A failed expectation in the child would not reach the parent's test result, so body reports
  // through its exit status. _exit keeps the child from returning into the test runner and from
  // writing out stdio buffers copied from the parent.
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs tool through RunToolMain in a child without controlling terminal,
// its standard error going to error_path; answers the exit code.
int RunToolMainInChild(const char* error_path,
                       const std::function<void(ToolContext&)>& tool) {
  // The new session made by setsid has no controlling terminal, so the console falls back to
  // standard error. That descriptor must lead to the file before RunToolMain opens the console.
  return ExitStatusOfChild([&] {
    ::setsid();
    // Without O_CREAT the file has to exist already, which is why tests write an empty "err"
    // first.
    int fd = ::open(error_path, O_WRONLY | O_TRUNC);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    char name[] = "tool";
    char* argv[] = {name, nullptr};
    // With argc 1 there are no arguments, so AnswerAboutTool leaves the command line to the tool.
    return RunToolMain(1, argv, ToolAbout{"tool", "usage: tool\n"},
                       ConsoleBinding::kTerminalElseStandardError, nullptr,
                       tool);
  });
}

// What a child wrote to a new pseudo-terminal that is its controlling
// terminal. Each cursor position query is answered with answer, if any.
std::string TranscriptOnPseudoTerminal(
    const std::string& answer, const std::function<void(Terminal&)>& body) {
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::unique_ptr<Terminal> terminal =
        OpenPosixTerminal(ConsoleBinding::kTerminalElseStandardError);
    body(*terminal);
    // _exit runs no destructors of locals, so the terminal is destroyed by hand first.
    terminal.reset();
    ::_exit(0);
  }
  std::string transcript;
  char buffer[256];
  ssize_t got;
  // Once the child has closed its side, read gives 0 or, on Linux, fails with EIO; both end the
  // loop. Reading comes before waitpid because a child that fills the terminal's buffer would
  // otherwise block forever.
  while ((got = ::read(master, buffer, sizeof(buffer))) > 0) {
    transcript.append(buffer, static_cast<size_t>(got));
    if (!answer.empty() &&
        std::string_view(buffer, got).find("\x1b[6n") != std::string::npos) {
      (void)!::write(master, answer.data(), answer.size());
    }
  }
  ::close(master);
  ::waitpid(pid, nullptr, 0);
  return transcript;
}

TEST(PosixTerminalTest, CursorOperationsOnTheControllingTerminal) {
  // The reply means row 7, column 4, and CursorRow gives the 7. MoveCursor takes the column first,
  // so (5, 7) goes out as "7;5H". The reply itself must not be echoed into the transcript.
  std::string transcript =
      TranscriptOnPseudoTerminal("\x1b[7;4R", [](Terminal& terminal) {
        std::string err;
        int row = 0;
        terminal.Write("abc", &err);
        terminal.CursorRow(&row, &err);
        terminal.Write("row " + std::to_string(row) + "\n", &err);
        terminal.MoveCursor(5, row, &err);
        terminal.ClearToLineEnd(&err);
        terminal.Write(terminal.Name() + "\n", &err);
      });
  // The terminal turns "\n" into CR LF.
  EXPECT_EQ("abc\x1b[6nrow 7\r\n\x1b[7;5H\x1b[K/dev/tty\r\n", transcript);
}

TEST(PosixTerminalTest, SilentTerminalGivesRowOneAndIsAskedOnce) {
  std::string transcript =
      TranscriptOnPseudoTerminal("", [](Terminal& terminal) {
        std::string err;
        // Two rounds but one query in the transcript: after the first goes unanswered, the second
        // CursorRow gives 1 without asking.
        for (int i = 0; i < 2; ++i) {
          int row = 0;
          terminal.CursorRow(&row, &err);
          terminal.Write("row " + std::to_string(row) + "\n", &err);
        }
      });
  EXPECT_EQ("\x1b[6nrow 1\r\nrow 1\r\n", transcript);
}

TEST(ToolMainTest, WithoutTerminalTheConsoleIsStandardError) {
  TempDir dir;
  dir.WriteFile("err", "");
  EXPECT_EQ(0,
            RunToolMainInChild(dir.PathOf("err").c_str(), [](ToolContext& c) {
              c.Con().Write("abc");
              c.Con().MoveCursor(1, c.Con().CursorRow());
              c.Con().ClearToLineEnd();
              c.Con().WriteLine(c.Con().Name());
            }));
  // No cursor query, move or clear sequence may reach the file, just the text and the console's
  // name.
  EXPECT_EQ("abcstandard error\n", dir.ReadFile("err"));
}

TEST(ToolMainTest, ConsoleThatTakesNothingIsNotSuccess) {
  // /dev/full can be opened, but writes to it fail for lack of space.
  EXPECT_EQ(kRuntimeFailureExitCode,
            RunToolMainInChild("/dev/full", [](ToolContext& c) {
              c.Con().Write("no line end, so only the final flush fails");
            }));
}

TEST(ToolMainTest, StopSignalIsRecordedAndEndsAtTheSafePoint) {
  TempDir dir;
  dir.WriteFile("err", "");
  EXPECT_EQ(kSignalExitCodeBase + SIGHUP,
            RunToolMainInChild(dir.PathOf("err").c_str(), [](ToolContext& c) {
              c.InstallExitHandler([&c](int code) {
                c.Con().WriteLine("handler " + std::to_string(code));
              });
              ::raise(SIGHUP);
              // SIGHUP's default action would have ended the child at the raise; the installed
              // handling lets it go on to here.
              c.Con().WriteLine("still running");
              StopIfSignalled(c);
            }));
  // The text matters as well as the status: ExitStatusOfChild would also give 129 for a child
  // killed by SIGHUP.
  EXPECT_EQ("still running\nhandler 129\n", dir.ReadFile("err"));
}

// The tool's work is complete then (Tabfill has deleted its data file), and
// its exit code says so.
TEST(ToolMainTest, AStopAfterTheLastSafePointLeavesTheOutcome) {
  TempDir dir;
  dir.WriteFile("err", "");
  EXPECT_EQ(0,
            RunToolMainInChild(dir.PathOf("err").c_str(), [](ToolContext& c) {
              // The signal comes after the tool has returned 0, and RunTool makes no
              // StopIfSignalled check of its own, so the code stays 0.
              c.InstallExitHandler([](int) { ::raise(SIGTERM); });
              c.Con().WriteLine("done");
            }));
  EXPECT_EQ("done\n", dir.ReadFile("err"));
}

TEST(ToolMainTest, ClosedStandardDescriptorsGetDevNull) {
  EXPECT_EQ(0, ExitStatusOfChild([] {
              ::close(STDIN_FILENO);
              ::close(STDOUT_FILENO);
              ::close(STDERR_FILENO);
              (void)PosixEnvironment("tool");
              // F_GETFD fails with -1 on a descriptor that is not open, so one left closed makes
              // the child exit with 1.
              for (int fd = 0; fd <= 2; ++fd) {
                if (::fcntl(fd, F_GETFD) == -1) return 1;
              }
              return 0;
            }));
}

}  // namespace
}  // namespace gophertab
