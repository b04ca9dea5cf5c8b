#include "menubuilder/menumill.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/testing/tool_fixture.h"
#include "common/tool_runtime.h"

namespace gophertab {
namespace {

namespace fs = std::filesystem;
using testing::FailingFileSystem;
using testing::FakeTerminal;
using testing::FileFailure;
using testing::FileOperation;

constexpr char kBanner[] =
    "Menumill vers 1.04 from 13-FEB-93 (c) the gophertab authors\n";
constexpr char kEarlierMenu[] = "Earlier menu\r\n";

// menumill run in-process on a tree in a temporary directory, which is the
// current directory at the start; the test's own is put back afterwards.
class MenumillRunTest : public testing::ToolFixture {
 protected:
  MenumillRunTest() : saved_(fs::current_path()) {
    environment_.SetVariable("MYIP", "10.0.0.7");
    dir_.MakeDirectory("tree");
    dir_.MakeDirectory("tree/sub");
    dir_.MakeDirectory("tree/zlater");
    dir_.WriteFile("tree/top.txt", "Top\r\n");
    dir_.WriteFile("tree/sub/a.txt", "Alpha\r\n");
    dir_.WriteFile("tree/sub/b.txt", "Beta\r\n");
    dir_.WriteFile("tree/sub/00GOPHER.GOP", kEarlierMenu);
    dir_.WriteFile("tree/zlater/c.txt", "Gamma\r\n");
    fs::current_path(dir_.Path());
  }
  ~MenumillRunTest() override { fs::current_path(saved_); }

  int Run(const std::vector<std::string>& args) {
    return RunInContext(args, RunMenumill);
  }

  std::string Line(const std::string& headline, const std::string& path) {
    return "0    1KB " + headline + "\t0" + dir_.PathOf(path) +
           "\t10.0.0.7\t70\r\n";
  }

  fs::path saved_;
};

TEST_F(MenumillRunTest, WritesAMenuBeforeEnteringSubdirectories) {
  ASSERT_EQ(0, Run({"tree", "*.txt"})) << terminal_.Transcript();
  const std::string create = "create .00GOPHER.GOP.tmp|";
  const std::string rename = "rename .00GOPHER.GOP.tmp 00GOPHER.GOP|";
  std::string log;
  for (const std::string& entry : files_.Log()) log += entry + "|";
  // The earlier menu of tree/sub is read to be compared, then replaced.
  EXPECT_EQ("chdir " + dir_.PathOf("tree") + "|open top.txt|" + create +
                rename + "chdir sub|open a.txt|open b.txt|open 00GOPHER.GOP|" +
                create + rename + "chdir ..|chdir zlater|open c.txt|" + create +
                rename + "chdir ..|chdir " + dir_.Path() + "|",
            log);
  EXPECT_EQ(dir_.Path(), fs::current_path().string());
  EXPECT_EQ(Line("Alpha", "tree/sub/a.txt") + Line("Beta", "tree/sub/b.txt"),
            dir_.ReadFile("tree/sub/00GOPHER.GOP"));
  EXPECT_EQ(kBanner + dir_.PathOf("tree/zlater/c.txt") + "\n",
            terminal_.Transcript());
}

TEST_F(MenumillRunTest, LeavesAnUnchangedMenuAsItIs) {
  ASSERT_EQ(0, Run({"tree", "*.txt"}));
  const std::string menu_of_sub =
      Line("Alpha", "tree/sub/a.txt") + Line("Beta", "tree/sub/b.txt");
  ASSERT_EQ(menu_of_sub, dir_.ReadFile("tree/sub/00GOPHER.GOP"));
  files_ = FailingFileSystem();
  ASSERT_EQ(0, Run({"tree", "*.txt"}));
  std::string log;
  for (const std::string& entry : files_.Log()) log += entry + "|";
  EXPECT_EQ("chdir " + dir_.PathOf("tree") +
                "|open top.txt|open 00GOPHER.GOP|chdir sub|open a.txt|"
                "open b.txt|open 00GOPHER.GOP|chdir ..|chdir zlater|"
                "open c.txt|open 00GOPHER.GOP|chdir ..|chdir " +
                dir_.Path() + "|",
            log);
  EXPECT_EQ(menu_of_sub, dir_.ReadFile("tree/sub/00GOPHER.GOP"));
}

struct FailureCase {
  std::vector<FileFailure> failures;
  std::string lines;  // Written after the banner.
  int exit_code;
};

// A failure in tree/sub: the menus written before stay as written, the
// earlier menu of tree/sub stays as it was, and no temporary file is left.
TEST_F(MenumillRunTest, FailureKeepsTheEarlierMenu) {
  const std::string sub = dir_.PathOf("tree/sub");
  const FailureCase cases[] = {
      // The open fails twice: once answered, then as the runtime failure.
      {{{FileOperation::kOpenForReading, "b.txt", 1, "Permission denied"},
        {FileOperation::kOpenForReading, "b.txt", 1, "Permission denied"}},
       "reset err, file:b.txt\n"
       "runtime error: cannot open b.txt: Permission denied\n",
       kRuntimeFailureExitCode},
      {{{FileOperation::kRead, "b.txt"}},
       "runtime error: cannot read b.txt: Input/output error\n",
       kRuntimeFailureExitCode},
      {{{FileOperation::kWrite, "00GOPHER", 2, "No space left on device"}},
       "runtime error: cannot write 00GOPHER.GOP: No space left on device\n",
       kRuntimeFailureExitCode},
      {{{FileOperation::kCloseWriting, "00GOPHER", 2}},
       "runtime error: cannot write 00GOPHER.GOP: Input/output error\n",
       kRuntimeFailureExitCode},
      {{{FileOperation::kRename, "00GOPHER", 2}},
       "runtime error: cannot replace 00GOPHER.GOP: Input/output error\n",
       kRuntimeFailureExitCode},
      {{{FileOperation::kListDirectory, ".", 2}},
       "runtime error: cannot list directory " + sub + ": Input/output error\n",
       kRuntimeFailureExitCode},
      {{{FileOperation::kChangeDirectory, "sub"}},
       "invalid Directory: tree/sub\n",
       1},
  };
  for (const FailureCase& c : cases) {
    fs::current_path(dir_.Path());
    fs::remove(dir_.PathOf("tree/00GOPHER.GOP"));
    dir_.WriteFile("tree/sub/00GOPHER.GOP", kEarlierMenu);
    files_ = FailingFileSystem();
    for (const FileFailure& failure : c.failures) files_.Fail(failure);
    terminal_ = FakeTerminal(/*is_terminal=*/false);
    EXPECT_EQ(c.exit_code, Run({"tree", "*.txt"})) << c.lines;
    EXPECT_EQ(kBanner + c.lines, terminal_.Transcript());
    EXPECT_EQ(Line("Top", "tree/top.txt"), dir_.ReadFile("tree/00GOPHER.GOP"));
    EXPECT_EQ(kEarlierMenu, dir_.ReadFile("tree/sub/00GOPHER.GOP"));
    EXPECT_EQ(std::vector<std::string>({"00GOPHER.GOP", "a.txt", "b.txt"}),
              dir_.List("tree/sub"));
    EXPECT_FALSE(dir_.ReadFile("tree/zlater/00GOPHER.GOP")) << c.lines;
  }
}

TEST_F(MenumillRunTest, WalkPathKeepsTheSlashTypedAfterTheStart) {
  files_.Fail({FileOperation::kChangeDirectory, "sub"});
  EXPECT_EQ(1, Run({"tree/", "*.txt"}));
  EXPECT_EQ(kBanner + std::string("invalid Directory: tree//sub\n"),
            terminal_.Transcript());
}

TEST_F(MenumillRunTest, StopSignalKeepsTheEarlierMenu) {
  // Safe points: tree, top.txt, the menu of tree, tree/sub, a.txt, b.txt,
  // the menu of tree/sub. The signal is seen at b.txt, or after it was read
  // and before the menu is written.
  for (int safe_points_passed : {5, 6}) {
    fs::current_path(dir_.Path());
    environment_.SetPendingStopSignal(SIGTERM, safe_points_passed);
    EXPECT_EQ(kSignalExitCodeBase + SIGTERM, Run({"tree", "*.txt"}));
    EXPECT_EQ(kEarlierMenu, dir_.ReadFile("tree/sub/00GOPHER.GOP"));
    EXPECT_EQ(std::vector<std::string>({"00GOPHER.GOP", "a.txt", "b.txt"}),
              dir_.List("tree/sub"));
  }
}

TEST_F(MenumillRunTest, FailedRemovalOfAnEarlierMenuIsARuntimeFailure) {
  files_.Fail({FileOperation::kRemove, "00GOPHER"});
  EXPECT_EQ(kRuntimeFailureExitCode, Run({"tree", "*.doc"}));
  EXPECT_EQ(kBanner + std::string("runtime error: cannot remove "
                                  "00GOPHER.GOP: Input/output error\n"),
            terminal_.Transcript());
  EXPECT_EQ(kEarlierMenu, dir_.ReadFile("tree/sub/00GOPHER.GOP"));
}

}  // namespace
}  // namespace gophertab
