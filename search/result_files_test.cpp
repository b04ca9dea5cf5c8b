/*
 * Checks the menu line, the choice of the result directory and the two files a run leaves, by
 * their bytes, modes, console text and logged file operations. The fixture's tests go through one
 * helper that makes the calls in the order they depend on: find the directory, take the lock,
 * create the files, close the results.
 */
#include "search/result_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/testing/tool_fixture.h"

namespace gophertab {
namespace {

TEST(ResultsMenuLineTest, PointsAtResultsTxtInTheDirectory) {
  // An empty host keeps its field, so two TABs stand in a row and the port stays the fourth field.
  EXPECT_EQ("0Search Results\t0/srv/gopher/search/RESULTS.TXT\t\t70\r\n",
            ResultsMenuLine("/srv/gopher/search/", "", "70"));
  // The directory brings the only '/', so the root gives "/RESULTS.TXT" with no doubled slash.
  EXPECT_EQ("0Search Results\t0/RESULTS.TXT\tgopher.example.org\t7070\r\n",
            ResultsMenuLine("/", "gopher.example.org", "7070"));
}

class CreateResultFilesTest : public testing::ToolFixture {
 protected:
  CreateResultFilesTest() {
    environment_.SetProgramPath(dir_.PathOf("Seekwell"));
    environment_.SetVariable("MYIP", "192.0.2.7");
  }

  int Create() {
    return RunInContext({}, [](ToolContext& ctx) {
      const std::string directory = ResultDirectory(ctx);
      const std::unique_ptr<FileLock> lock = LockResultFiles(ctx, directory);
      // Declared after the lock, so it is destroyed before the lock is released.
      TextFile results(&ctx);
      CreateResultFiles(ctx, directory, results);
      // RESULTS.TXT takes its name only on closing; without this the tests could not read the new
      // text.
      results.Close();
    });
  }

  std::string MenuLine() const {
    return "0Search Results\t0" + dir_.Path() +
           "/RESULTS.TXT\t192.0.2.7\t70\r\n";
  }
};

TEST_F(CreateResultFilesTest, WritesBothFilesAndOneEmptyConsoleLine) {
  ASSERT_EQ(0, Create());
  EXPECT_EQ(MenuLine(), dir_.ReadFile("RESULTS.PDX"));
  EXPECT_EQ("\t\tThe results of your last search\r\n",
            dir_.ReadFile("RESULTS.TXT"));
  EXPECT_EQ("\n", terminal_.Transcript());
}

TEST(ResultDirectoryTest, AProgramFileNotFoundIsARuntimeFailure) {
  testing::FakeEnvironment environment;  // Knows no program path.
  testing::FakeTerminal terminal(/*is_terminal=*/false);
  // With SEEKWELL_DIR unset, ResultDirectory goes straight to the program path and makes no call
  // to Files().
  ToolContext context({}, nullptr, &environment, &terminal);
  EXPECT_EQ(kRuntimeFailureExitCode,
            RunTool(context, [](ToolContext& c) { ResultDirectory(c); }));
  EXPECT_EQ(
      "runtime error: cannot find the program file: program file not found\n",
      terminal.Transcript());
}

TEST_F(CreateResultFilesTest, SeekwellDirWhoseCurrentDirectoryIsLostFails) {
  // A non-empty value makes ResultDirectory ask for the current directory before it builds the
  // full path.
  environment_.SetVariable("SEEKWELL_DIR", "results");
  files_.Fail({.operation = testing::FileOperation::kCurrentDirectory,
               .path_part = "",
               .reason = "No such file or directory"});
  EXPECT_EQ(kRuntimeFailureExitCode, Create());
  EXPECT_EQ(
      "runtime error: cannot find the current directory: No such file or "
      "directory\n",
      terminal_.Transcript());
}

TEST_F(CreateResultFilesTest, ReplacesAMenuThatDiffersInAnyByte) {
  const std::string line = MenuLine();
  // In turn: an empty file, the line without its final LF, the line with a second CR LF, and a
  // whole line for another directory.
  const std::vector<std::string> old_menus = {
      "", line.substr(0, line.size() - 1), line + "\r\n",
      "0Search Results\t0/elsewhere/RESULTS.TXT\t192.0.2.7\t70\r\n"};
  for (const std::string& old_menu : old_menus) {
    dir_.WriteFile("RESULTS.PDX", old_menu);
    ASSERT_EQ(0, Create());
    EXPECT_EQ(line, dir_.ReadFile("RESULTS.PDX")) << old_menu;
  }
}

TEST_F(CreateResultFilesTest, LeavesAMenuThatHoldsExactlyItsLine) {
  dir_.WriteFile("RESULTS.PDX", MenuLine());
  ASSERT_EQ(0, Create());
  EXPECT_EQ(MenuLine(), dir_.ReadFile("RESULTS.PDX"));
  // Equal bytes alone would not rule out a rewrite; the log does, as the menu is opened but
  // neither created nor renamed.
  EXPECT_EQ(
      (std::vector<std::string>{"open " + dir_.PathOf("RESULTS.PDX"),
                                "create " + dir_.PathOf("RESULTS.TXT"),
                                "rename new " + dir_.PathOf("RESULTS.TXT")}),
      files_.Log());
}

TEST_F(CreateResultFilesTest, PortFromMyportAnd70WhenItIsNoPort) {
  const struct {
    const char* myport;
    const char* port;
  } cases[] = {{"7070", "7070"}, {"0", "70"}, {"", "70"}, {"http", "70"}};
  for (const auto& c : cases) {
    environment_.SetVariable("MYPORT", c.myport);
    ASSERT_EQ(0, Create());
    EXPECT_EQ("0Search Results\t0" + dir_.Path() + "/RESULTS.TXT\t192.0.2.7\t" +
                  c.port + "\r\n",
              dir_.ReadFile("RESULTS.PDX"))
        << c.myport;
  }
}

// Result files followed the umask, so a server refused them under 077.
TEST_F(CreateResultFilesTest, BothFilesAreMode0644WhateverTheUmask) {
  // The menu already holds its line, so its contents stay, yet its mode must still go from 0600 to
  // 0644.
  dir_.WriteFile("RESULTS.PDX", MenuLine());
  ::chmod(dir_.PathOf("RESULTS.PDX").c_str(), 0600);
  // Under this umask a plain create with 0644 would give 0600.
  const mode_t saved_umask = ::umask(077);
  ASSERT_EQ(0, Create());
  ::umask(saved_umask);
  for (const char* name : {"RESULTS.PDX", "RESULTS.TXT"}) {
    struct stat st;
    ASSERT_EQ(0, ::stat(dir_.PathOf(name).c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 07777) << name;
  }
}

}  // namespace
}  // namespace gophertab
