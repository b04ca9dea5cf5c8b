/*
 * Checks the self-description against a FakeTerminal, whose transcript shows what was written.
 * AnswerAboutTool must take a single matching argument, leave other command lines unanswered and
 * unwritten, and end with 100 when Write or Flush fails. HelpText is compared as one whole string,
 * so a change to its wording, order or spacing has to be made here as well.
 */
#include "common/tool_about.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/testing/fake_terminal.h"

namespace gophertab {
namespace {

using testing::FakeTerminal;

constexpr ToolAbout kAbout = {"Tabtest", "usage: Tabtest table\n"};

TEST(AnswerAboutToolTest, AnswersHelpAndVersionAloneOnTheCommandLine) {
  FakeTerminal help(false);
  EXPECT_EQ(AnswerAboutTool({"--help"}, kAbout, help), std::optional<int>(0));
  EXPECT_EQ(help.Transcript(), "usage: Tabtest table\n");

  FakeTerminal version(false);
  EXPECT_EQ(AnswerAboutTool({"--version"}, kAbout, version),
            std::optional<int>(0));
  EXPECT_EQ(version.Transcript(),
            "Tabtest (gophertab) " + std::string(ReleaseVersion()) + "\n");
  // The comparison above would hold for an empty version too, since both sides take it from
  // ReleaseVersion.
  EXPECT_FALSE(ReleaseVersion().empty());
}

TEST(AnswerAboutToolTest, LeavesEveryOtherCommandLineToTheTool) {
  // Near misses: a second argument on either side, other case, a trailing "=", missing dashes. The
  // whole string has to match.
  const std::vector<std::vector<std::string>> others = {
      {},
      {"--help", "PEOPLE"},
      {"PEOPLE", "--help"},
      {"--version", "--help"},
      {"-h"},
      {"--HELP"},
      {"--help="},
      {"help"},
  };
  for (const std::vector<std::string>& args : others) {
    FakeTerminal out(false);
    EXPECT_EQ(AnswerAboutTool(args, kAbout, out), std::nullopt)
        << ::testing::PrintToString(args);
    EXPECT_EQ(out.Transcript(), "");
  }
}

TEST(AnswerAboutToolTest, AnOutputThatFailsEndsAsARuntimeFailure) {
  FakeTerminal out(false);
  out.FailWrites("No space left on device");
  EXPECT_EQ(AnswerAboutTool({"--help"}, kAbout, out), std::optional<int>(100));
  // Here the write succeeds and the flush alone fails.
  FakeTerminal unflushed(false);
  unflushed.FailFlushes("Broken pipe");
  EXPECT_EQ(AnswerAboutTool({"--version"}, kAbout, unflushed),
            std::optional<int>(100));
}

TEST(HelpTextTest, UsageOptionsEnvironmentAndEveryExitCode) {
  // Codes of one, two, three and five characters show the padding, and the two-line meaning shows
  // the indent of 2 + 7 spaces.
  EXPECT_EQ(
      "usage: Tabtest [-c] table\n"
      "       Tabtest --help | --version\n"
      "\n"
      "Tests.\n"
      "\n"
      "Options (alone on the command line):\n"
      "  --help     show this help\n"
      "  --version  show the name and version\n"
      "\n"
      "Environment: none.\n"
      "\n"
      "Exit codes:\n"
      "  0      done\n"
      "  12     a meaning of\n"
      "         two lines\n"
      "  100    an operation failed\n"
      "  128+N  stopped by signal N (129 SIGHUP, 130 SIGINT, 143 SIGTERM)\n",
      HelpText({.name = "Tabtest",
                .arguments = "[-c] table",
                .description = "Tests.\n",
                .environment = "Environment: none.\n",
                .exit_codes = {{0, "done"}, {12, "a meaning of\ntwo lines"}},
                .failed_operation = "an operation failed"}));
  EXPECT_EQ("usage: Tabtest table", UsageLine("Tabtest", "table"));
}

}  // namespace
}  // namespace gophertab
