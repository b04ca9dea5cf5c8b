#include "menubuilder/menumill.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/leftovers.h"
#include "common/testing/tool_fixture.h"
#include "common/tool_runtime.h"

namespace gophertab {
namespace {

namespace fs = std::filesystem;
using testing::FailingFileSystem;
using testing::FakeTerminal;
using testing::FileFailure;
using testing::FileOperation;

// Expected at the head of the transcript even when the run stops at a bad option or port.
constexpr char kBanner[] =
    "Menumill vers 1.04 from 13-FEB-93 (c) the gophertab authors\n";
// Unlike anything a run would write for tree/sub, so a test can tell a kept menu from a replaced
// one.
constexpr char kEarlierMenu[] = "Earlier menu\r\n";

// menumill run in-process on a tree in a temporary directory, which is the
// current directory at the start; the test's own is put back afterwards.
class MenumillRunTest : public testing::ToolFixture {
 protected:
  // The old directory is read in the initializer, before the body's last statement changes it.
  MenumillRunTest() : saved_(fs::current_path()) {
    environment_.SetVariable("MYIP", "10.0.0.7");
    dir_.MakeDirectory("tree");
    dir_.MakeDirectory("tree/sub");
    dir_.MakeDirectory("tree/zlater");
    dir_.WriteFile("tree/top.txt", "Top\r\n");
    dir_.WriteFile("tree/sub/a.txt", "Alpha\r\n");
    dir_.WriteFile("tree/sub/b.txt", "Beta\r\n");
    // Only tree/sub starts with a menu. A first run therefore opens 00GOPHER.GOP for comparison
    // there and not in tree or tree/zlater.
    dir_.WriteFile("tree/sub/00GOPHER.GOP", kEarlierMenu);
    dir_.WriteFile("tree/zlater/c.txt", "Gamma\r\n");
    fs::current_path(dir_.Path());
  }
  // This body runs before the base fixture is destroyed, so the process has left the temporary
  // directory by the time the base's members go.
  ~MenumillRunTest() override { fs::current_path(saved_); }

  int Run(const std::vector<std::string>& args) {
    return RunInContext(args, RunMenumill);
  }

  // The expected line for a text file: headline is the text of the file's first line, and path is
  // relative to the temporary directory while the selector holds the full path. The few bytes of
  // each test file show as 1KB, and port 70 is what a run uses when MYPORT is unset.
  std::string Line(const std::string& headline, const std::string& path) {
    return "0    1KB " + headline + "\t0" + dir_.PathOf(path) +
           "\t10.0.0.7\t70\r\n";
  }

  fs::path saved_;
};

TEST_F(MenumillRunTest, WritesAMenuBeforeEnteringSubdirectories) {
  ASSERT_EQ(0, Run({"tree", "*.txt"})) << terminal_.Transcript();
  const std::string create = "create 00GOPHER.GOP|";
  const std::string rename = "rename new 00GOPHER.GOP|";
  std::string log;
  // The log is joined into one string with "|" after each entry, so a single comparison covers
  // both the operations and their order.
  for (const std::string& entry : files_.Log()) log += entry + "|";
  // The earlier menu of tree/sub is read to be compared, then replaced.
  // A subdirectory is left through the handle of tree.
  const std::string tree = "chdir " + dir_.PathOf("tree") + "|";
  // The menu of tree is created under another name and renamed into place before "chdir sub". A
  // failure further down thus finds the menu of tree complete.
  EXPECT_EQ(tree + "open top.txt|" + create + rename +
                "chdir sub|open a.txt|open b.txt|open 00GOPHER.GOP|" + create +
                rename + tree + "chdir zlater|open c.txt|" + create + rename +
                tree + "chdir " + dir_.Path() + "|",
            log);
  // The last logged chdir goes back to where the run started, although the walk itself changed
  // directory several times.
  EXPECT_EQ(dir_.Path(), fs::current_path().string());
  EXPECT_EQ(Line("Alpha", "tree/sub/a.txt") + Line("Beta", "tree/sub/b.txt"),
            dir_.ReadFile("tree/sub/00GOPHER.GOP"));
  // The transcript holds the path of the last file alone, since without a terminal the paths
  // before it are not written.
  EXPECT_EQ(kBanner + dir_.PathOf("tree/zlater/c.txt") + "\n",
            terminal_.Transcript());
}

TEST_F(MenumillRunTest, LeavesAnUnchangedMenuAsItIs) {
  ASSERT_EQ(0, Run({"tree", "*.txt"}));
  const std::string menu_of_sub =
      Line("Alpha", "tree/sub/a.txt") + Line("Beta", "tree/sub/b.txt");
  ASSERT_EQ(menu_of_sub, dir_.ReadFile("tree/sub/00GOPHER.GOP"));
  // A new file system starts with an empty log, so the log read below covers the second run alone.
  files_ = FailingFileSystem();
  ASSERT_EQ(0, Run({"tree", "*.txt"}));
  std::string log;
  for (const std::string& entry : files_.Log()) log += entry + "|";
  const std::string tree = "chdir " + dir_.PathOf("tree") + "|";
  // Each menu is opened and compared, and no create or rename follows: equal contents mean that
  // nothing is written.
  EXPECT_EQ(tree + "open top.txt|open 00GOPHER.GOP|chdir sub|open a.txt|" +
                "open b.txt|open 00GOPHER.GOP|" + tree + "chdir zlater|" +
                "open c.txt|open 00GOPHER.GOP|" + tree + "chdir " +
                dir_.Path() + "|",
            log);
  EXPECT_EQ(menu_of_sub, dir_.ReadFile("tree/sub/00GOPHER.GOP"));
}

// One row of the failure table: what to arm before the run, and what the run must then print and
// return.
struct FailureCase {
  std::vector<FileFailure> failures;
  std::string lines;  // Written after the banner.
  int exit_code;
};

// A failure in tree/sub: the menus written before stay as written, the
// earlier menu of tree/sub stays as it was, and no temporary file is left.
TEST_F(MenumillRunTest, FailureKeepsTheEarlierMenu) {
  const std::string sub = dir_.PathOf("tree/sub");
  // The number in a failure says which matching operation fails. With 2, the menu of tree passes
  // and the menu of tree/sub is hit; for the listing of ".", the first is tree and the second
  // tree/sub. Rows without a reason expect "Input/output error". Failing to enter a subdirectory
  // is the one row that ends with exit code 1 instead of the runtime failure code.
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
    // "tree" is relative, so every case must start from here, wherever the failed run before it
    // stopped.
    fs::current_path(dir_.Path());
    // Needed for the occurrence numbers too: a run that found the menu of tree unchanged would not
    // write it, and occurrence 2 would no longer fall on tree/sub. In the first case there is
    // nothing to remove, which fs::remove does not treat as an error.
    fs::remove(dir_.PathOf("tree/00GOPHER.GOP"));
    dir_.WriteFile("tree/sub/00GOPHER.GOP", kEarlierMenu);
    // Drops failures left over from the case before, along with their counts.
    files_ = FailingFileSystem();
    for (const FileFailure& failure : c.failures) files_.Fail(failure);
    terminal_ = FakeTerminal(/*is_terminal=*/false);
    EXPECT_EQ(c.exit_code, Run({"tree", "*.txt"})) << c.lines;
    EXPECT_EQ(kBanner + c.lines, terminal_.Transcript());
    EXPECT_EQ(Line("Top", "tree/top.txt"), dir_.ReadFile("tree/00GOPHER.GOP"));
    EXPECT_EQ(kEarlierMenu, dir_.ReadFile("tree/sub/00GOPHER.GOP"));
    // The exact list of names shows that no temporary file stays behind.
    EXPECT_EQ(std::vector<std::string>({"00GOPHER.GOP", "a.txt", "b.txt"}),
              dir_.List("tree/sub"));
    // tree/zlater comes after tree/sub in the walk, so the missing menu shows that the run stopped
    // at the failure and did not skip to the next directory.
    EXPECT_FALSE(dir_.ReadFile("tree/zlater/00GOPHER.GOP")) << c.lines;
  }
}

// A file system whose first open of a file for publishing fails as the
// system might (not as a refusal), after putting another file in its place
// by swap.
class SwapAtFirstOpen : public FailingFileSystem {
 public:
  SwapAtFirstOpen(std::string name, std::function<void()> swap)
      : name_(std::move(name)), swap_(std::move(swap)) {}

  std::unique_ptr<ReadableFile> OpenForPublishing(const std::string& path,
                                                  bool through_link,
                                                  bool* not_served,
                                                  FileError* err) override {
    if (path == name_ && swap_) {
      std::exchange(swap_, nullptr)();
      *not_served = false;
      *err = {FileErrorKind::kOther, "Input/output error"};
      return nullptr;
    }
    return FailingFileSystem::OpenForPublishing(path, through_link, not_served,
                                                err);
  }

 private:
  std::string name_;
  std::function<void()> swap_;
};

// The "reset err" retry opened the file again with no publishing check: a
// private file or a FIFO swapped in between had its first line published
// (or blocked the run).
TEST_F(MenumillRunTest, RetryAfterResetErrKeepsThePublishingChecks) {
  const std::string b = dir_.PathOf("tree/sub/b.txt");
  struct Case {
    std::string what;
    std::function<void()> swap;
    std::string reason;
  };
  const Case cases[] = {
      {"a private file",
       [&] {
         fs::permissions(b, fs::perms::owner_read | fs::perms::owner_write);
       },
       "not readable by everyone"},
      {"a FIFO",
       [&] {
         fs::remove(b);
         ASSERT_EQ(0, ::mkfifo(b.c_str(), 0644));
       },
       "not a regular file"},
  };
  for (const Case& c : cases) {
    fs::current_path(dir_.Path());
    fs::remove(b);
    dir_.WriteFile("tree/sub/b.txt", "Beta\r\n");
    fs::permissions(b, fs::perms::owner_read | fs::perms::owner_write |
                           fs::perms::group_read | fs::perms::others_read);
    SwapAtFirstOpen files("b.txt", c.swap);
    FakeTerminal terminal(/*is_terminal=*/false);
    ToolContext context({"tree", "*.txt"}, &files, &environment_, &terminal);
    EXPECT_EQ(0, RunTool(context, RunMenumill)) << c.what;
    EXPECT_EQ(kBanner + std::string("reset err, file:b.txt\n") +
                  "not listed, " + c.reason + ": " + b + "\n" +
                  dir_.PathOf("tree/zlater/c.txt") + "\n",
              terminal.Transcript())
        << c.what;
    EXPECT_EQ(Line("Alpha", "tree/sub/a.txt"),
              dir_.ReadFile("tree/sub/00GOPHER.GOP"))
        << c.what;
  }
}

// The runtime-error line printed a file's name raw: its ESC sequence and
// BEL reached the terminal.
TEST_F(MenumillRunTest, RuntimeErrorLineShowsControlCharactersAsQuestionMarks) {
  const std::string name = "e\x1b[2J\x07.txt";
  dir_.WriteFile("tree/" + name, "E\r\n");
  // Armed twice because the open is tried again after the "reset err" message; with one failure
  // the second try would succeed.
  files_.Fail({FileOperation::kOpenForReading, name, 1, "Permission denied"});
  files_.Fail({FileOperation::kOpenForReading, name, 1, "Permission denied"});
  EXPECT_EQ(kRuntimeFailureExitCode, Run({"tree", "*.txt"}));
  // ESC and BEL each become one '?', while the printable "[2J" between them stays: "e", ESC,
  // "[2J", BEL, ".txt" gives "e?[2J?.txt" on both lines.
  EXPECT_EQ(std::string(kBanner) +
                "reset err, file:e?[2J?.txt\n"
                "runtime error: cannot open e?[2J?.txt: Permission denied\n",
            terminal_.Transcript());
}

TEST_F(MenumillRunTest, WalkPathKeepsTheSlashTypedAfterTheStart) {
  files_.Fail({FileOperation::kChangeDirectory, "sub"});
  EXPECT_EQ(1, Run({"tree/", "*.txt"}));
  // The walk path is the start as typed, a slash and the name: "tree/" + "/" + "sub" gives
  // "tree//sub".
  EXPECT_EQ(kBanner + std::string("invalid Directory: tree//sub\n"),
            terminal_.Transcript());
}

TEST_F(MenumillRunTest, StopSignalKeepsTheEarlierMenu) {
  // Safe points: tree, top.txt, the menu of tree, tree/sub, a.txt, b.txt,
  // the menu of tree/sub. The signal is seen at b.txt, or after it was read
  // and before the menu is written.
  for (int safe_points_passed : {5, 6}) {
    // The stopped run of the first round may have left the process inside the tree.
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
  // "*.doc" matches no file here, so the earlier menu of tree/sub has nothing to be replaced with
  // and the run tries to remove it.
  EXPECT_EQ(kRuntimeFailureExitCode, Run({"tree", "*.doc"}));
  EXPECT_EQ(kBanner + std::string("runtime error: cannot remove "
                                  "00GOPHER.GOP: Input/output error\n"),
            terminal_.Transcript());
  EXPECT_EQ(kEarlierMenu, dir_.ReadFile("tree/sub/00GOPHER.GOP"));
}

TEST_F(MenumillRunTest, FailedReturnToTheParentIsARuntimeFailure) {
  // The third change to tree, after its open and its entry: the return
  // from tree/sub through the handle of tree.
  files_.Fail({FileOperation::kChangeDirectory, dir_.PathOf("tree"), 3});
  EXPECT_EQ(kRuntimeFailureExitCode, Run({"tree", "*.txt"}));
  // Contrast with a subdirectory that cannot be entered, which gives "invalid Directory" and exit
  // code 1: a walk that cannot get back to the parent ends as a runtime failure.
  EXPECT_EQ(std::string(kBanner) +
                "runtime error: cannot change directory to " +
                dir_.PathOf("tree") + ": Input/output error\n",
            terminal_.Transcript());
}

// A file system on which the walk's first subdirectory is moved elsewhere
// once the walk has listed it.
class MovedWhileWalked : public FailingFileSystem {
 public:
  // Both paths must be full ones, because the rename happens while the current directory is inside
  // the walk.
  MovedWhileWalked(std::string from, std::string to)
      : from_(std::move(from)), to_(std::move(to)) {}

  bool ListDirectory(const std::string& path,
                     std::vector<DirectoryEntry>* entries,
                     FileError* err) override {
    // Listing 1 is tree and listing 2 is tree/d, with the walk already standing in it. A process
    // keeps its current directory when that directory is renamed, so the listing still works and
    // the walk goes on down. The test for exactly 2 makes the move happen once.
    if (++listings_ == 2) fs::rename(from_, to_);
    return FailingFileSystem::ListDirectory(path, entries, err);
  }

 private:
  std::string from_;
  std::string to_;
  int listings_ = 0;
};

// Deeper than the walk holds handles: the way back up to a directory whose
// handle was let go must lead to that same directory.
TEST_F(MenumillRunTest, AWayBackUpThatMovedDuringTheWalkIsARuntimeFailure) {
  std::string deep = "tree";
  // One level per round, each inside the one before, which gives 256 nested directories below
  // tree.
  for (int i = 0; i < 256; ++i) {
    deep += "/d";
    dir_.MakeDirectory(deep);
  }
  // The target's parent has to exist before the rename.
  dir_.MakeDirectory("elsewhere");
  MovedWhileWalked files(dir_.PathOf("tree/d"), dir_.PathOf("elsewhere/d"));
  // Built by hand, since Run would use the fixture's own file system and not the one that moves
  // the directory.
  ToolContext context({"tree", "*.txt"}, &files, &environment_, &terminal_);
  EXPECT_EQ(kRuntimeFailureExitCode, RunTool(context, RunMenumill));
  // After the move the parent of d is elsewhere, so going up from it does not end in tree. The run
  // must notice this and stop, not write the menus of tree into another directory.
  EXPECT_EQ(std::string(kBanner) +
                "runtime error: cannot change directory to " +
                dir_.PathOf("tree") + ": moved during the walk\n",
            terminal_.Transcript());
}

// The permission bits of a file.
int ModeOf(const std::string& path) {
  struct stat st;
  // EXPECT_EQ and not ASSERT_EQ, which can only stand in a function that returns void.
  EXPECT_EQ(0, ::stat(path.c_str(), &st)) << path;
  // The mask removes the file type bits and keeps the permission, set-id and sticky bits: 0100644
  // becomes 0644.
  return static_cast<int>(st.st_mode & 07777);
}

TEST_F(MenumillRunTest, DirectoryLinesFollowTheFileLinesOfEachMenu) {
  dir_.MakeDirectory("tree/empty");
  dir_.MakeDirectory("tree/only-dirs");
  dir_.MakeDirectory("tree/only-dirs/deep");
  dir_.WriteFile("tree/only-dirs/deep/d.txt", "Delta\r\n");
  ASSERT_EQ(0, Run({"-d", "tree", "*.txt"})) << terminal_.Transcript();
  // A directory line has type "1", no size column, and a slash after both the name and the
  // selector.
  auto dir_line = [&](const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    return "1" + name + "/\t1" + dir_.PathOf(path) + "/\t10.0.0.7\t70\r\n";
  };
  // empty/ has no menu, so no line; only-dirs/ lists no file but gets a menu
  // for its subdirectory.
  EXPECT_EQ(Line("Top", "tree/top.txt") + dir_line("tree/only-dirs") +
                dir_line("tree/sub") + dir_line("tree/zlater"),
            dir_.ReadFile("tree/00GOPHER.GOP"));
  // The menu of only-dirs exists just for its line for deep; no file in only-dirs matches.
  EXPECT_EQ(dir_line("tree/only-dirs/deep"),
            dir_.ReadFile("tree/only-dirs/00GOPHER.GOP"));
  EXPECT_EQ(Line("Delta", "tree/only-dirs/deep/d.txt"),
            dir_.ReadFile("tree/only-dirs/deep/00GOPHER.GOP"));
  EXPECT_FALSE(dir_.ReadFile("tree/empty/00GOPHER.GOP"));
  EXPECT_EQ(dir_.Path(), fs::current_path().string());

  // Without -d the same tree gives the menus of file lines only, and the
  // menu that lists nothing but directories goes.
  ASSERT_EQ(0, Run({"tree", "*.txt"}));
  EXPECT_EQ(Line("Top", "tree/top.txt"), dir_.ReadFile("tree/00GOPHER.GOP"));
  EXPECT_FALSE(dir_.ReadFile("tree/only-dirs/00GOPHER.GOP"));
}

TEST_F(MenumillRunTest, ItemTypesByExtensionTitleOtherTypesByName) {
  dir_.WriteFile("tree/logo.GIF", "GIF89a");
  dir_.WriteFile("tree/page.html", "<html>\r\n");
  dir_.WriteFile("tree/tool.bin",
                 "\x7f"
                 "ELF");
  ASSERT_EQ(0, Run({"-t", "--", "tree", "*.*"})) << terminal_.Transcript();
  auto line = [&](char type, const std::string& title,
                  const std::string& path) {
    return type + std::string("    1KB ") + title + "\t0" + dir_.PathOf(path) +
           "\t10.0.0.7\t70\r\n";
  };
  EXPECT_EQ(
      line('g', "logo.GIF", "tree/logo.GIF") +
          line('h', "page.html", "tree/page.html") +
          line('9', "tool.bin", "tree/tool.bin") +
          line('0', "Top", "tree/top.txt"),
      dir_.ReadFile("tree/00GOPHER.GOP")
          .value()
          .substr(dir_.ReadFile("tree/00GOPHER.GOP").value().find("\r\n") + 2));
}

TEST_F(MenumillRunTest, OptionsEndAtDoubleDashOrTheFirstOperand) {
  dir_.MakeDirectory("-d");
  dir_.WriteFile("-d/x.txt", "X\r\n");
  // After "--", "-d" is the start directory and no longer an option, so the menu holds file lines
  // only.
  ASSERT_EQ(0, Run({"--", "-d", "*.txt"})) << terminal_.Transcript();
  EXPECT_EQ(Line("X", "-d/x.txt"), dir_.ReadFile("-d/00GOPHER.GOP"));
  // After the start directory "-t" is a pattern.
  ASSERT_EQ(0, Run({"-dt", "tree", "-t"}));
  // No file matches the pattern "-t", so the earlier menu of tree/sub is removed.
  EXPECT_FALSE(dir_.ReadFile("tree/sub/00GOPHER.GOP"));
}

TEST_F(MenumillRunTest, UnknownOptionOrBadPortStopsWithExitCode1) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> port;
    std::string lines;
    int exit_code;
  };
  const Case cases[] = {
      {{"-x", "tree", "*.txt"},
       std::nullopt,
       "unknown option: -x\nusage: menumill <fname> [<fname>]\n",
       1},
      {{"-dq", "tree"},
       std::nullopt,
       "unknown option: -q\nusage: menumill <fname> [<fname>]\n",
       1},
      {{"-d"}, std::nullopt, "usage: menumill <fname> [<fname>]\n\n", 0},
      {{"tree", "*.txt"},
       "0",
       "MYPORT must be a port number from 1 to 65535, not \"0\"\n",
       1},
      {{"tree", "*.txt"},
       "",
       "MYPORT must be a port number from 1 to 65535, not \"\"\n",
       1},
      {{},
       "70\x1b",
       "MYPORT must be a port number from 1 to 65535, not "
       "\"70?\"\n",
       1},
  };
  for (const Case& c : cases) {
    if (c.port) {
      environment_.SetVariable("MYPORT", *c.port);
    } else {
      environment_.UnsetVariable("MYPORT");
    }
    terminal_ = FakeTerminal(/*is_terminal=*/false);
    EXPECT_EQ(c.exit_code, Run(c.args)) << c.lines;
    EXPECT_EQ(kBanner + c.lines, terminal_.Transcript());
    EXPECT_FALSE(dir_.ReadFile("tree/00GOPHER.GOP")) << c.lines;
  }
}

TEST_F(MenumillRunTest, AppendedLinesEndTheStartDirectorysMenuOnEveryRun) {
  const std::string search =
      "7Search T by NAME\t/cgi-bin/seekwell?T NAME\t10.0.0.7\t70";
  const std::string info = "iAsk the admin\t\t10.0.0.7\t70";
  // One line ends in LF and the other in CR LF; both must come out with CR LF.
  dir_.WriteFile("items", search + "\n" + info + "\r\n");
  const std::string items = search + "\r\n" + info + "\r\n";
  auto dir_line = [&](const std::string& path) {
    std::string line = "1";
    line += fs::path(path).filename().string();
    return line + "/\t1" + dir_.PathOf(path) + "/\t10.0.0.7\t70\r\n";
  };
  // The order in a menu is file lines, directory lines, then the appended lines.
  const std::string with_directories = Line("Top", "tree/top.txt") +
                                       dir_line("tree/sub") +
                                       dir_line("tree/zlater") + items;
  // "items" lies in the directory the run starts from and is found there, although the walk
  // changes into tree.
  ASSERT_EQ(0, Run({"-d", "-a", "items", "tree", "*.txt"}))
      << terminal_.Transcript();
  EXPECT_EQ(with_directories, dir_.ReadFile("tree/00GOPHER.GOP"));
  // Menus below the start directory do not get the appended lines.
  EXPECT_EQ(Line("Alpha", "tree/sub/a.txt") + Line("Beta", "tree/sub/b.txt"),
            dir_.ReadFile("tree/sub/00GOPHER.GOP"));
  // A rerun keeps them; grouped, and without -d, they follow the file lines.
  ASSERT_EQ(0, Run({"-da", "items", "tree", "*.txt"}));
  EXPECT_EQ(with_directories, dir_.ReadFile("tree/00GOPHER.GOP"));
  // The file name may also follow the letter directly, as in "-aitems".
  ASSERT_EQ(0, Run({"-aitems", "tree", "*.txt"}));
  EXPECT_EQ(Line("Top", "tree/top.txt") + items,
            dir_.ReadFile("tree/00GOPHER.GOP"));
  // A start directory that lists nothing else gets a menu of them.
  dir_.MakeDirectory("bare");
  ASSERT_EQ(0, Run({"-a", "items", "bare", "*.txt"}));
  EXPECT_EQ(items, dir_.ReadFile("bare/00GOPHER.GOP"));
}

TEST_F(MenumillRunTest, AppendedLinesThatCannotBeUsedStopBeforeAnyMenu) {
  dir_.WriteFile("prose", "7Search\t/s\t10.0.0.7\t70\nAdd the search here.\n");
  dir_.WriteFile("portless", "7Search\t/s\t10.0.0.7\n");
  const std::string usage = "usage: menumill <fname> [<fname>]\n";
  struct Case {
    std::vector<std::string> args;
    std::string lines;
  };
  const Case cases[] = {
      {{"-a", "nowhere", "tree", "*.txt"},
       "-a nowhere: cannot read it: No such file or directory\n"},
      {{"-a", "tree", "tree", "*.txt"},
       "-a tree: cannot read it: " + std::string(kDirectoryReason) + "\n"},
      {{"-da", "prose", "tree", "*.txt"},
       "-a prose: line 2 holds no TAB, so it is no menu line\n"},
      // A line without its port went into the main menu.
      {{"-a", "portless", "tree", "*.txt"},
       "-a portless: line 1 holds 2 TABs, not the 3 between display text, "
       "selector, host and port\n"},
      {{"-d", "-a"}, "option -a needs a file\n" + usage},
      {{"-ta"}, "option -a needs a file\n" + usage},
  };
  for (const Case& c : cases) {
    terminal_ = FakeTerminal(/*is_terminal=*/false);
    EXPECT_EQ(1, Run(c.args)) << c.lines;
    EXPECT_EQ(kBanner + c.lines, terminal_.Transcript());
    EXPECT_FALSE(dir_.ReadFile("tree/00GOPHER.GOP")) << c.lines;
    EXPECT_EQ(kEarlierMenu, dir_.ReadFile("tree/sub/00GOPHER.GOP"));
  }
}

// Every menu below root, by path, and each byte of it.
std::map<std::string, std::string> MenusBelow(const std::string& root) {
  std::map<std::string, std::string> menus;
  for (const auto& entry : fs::recursive_directory_iterator(
           root, fs::directory_options::skip_permission_denied)) {
    if (entry.path().filename() == "00GOPHER.GOP") {
      menus[entry.path().string()] =
          testing::ReadFileBytes(entry.path().string()).value_or("?");
    }
  }
  return menus;
}

// The directory workers hand their reports to the walking thread, which
// writes them as one thread would: every path on the progress row (the
// fake clock makes every one due) and every line in the walk's order, and
// menus byte for byte the same, on a first run, a rerun and a run where
// every menu changes. Run many times, so that the workers finish in many
// orders.
TEST_F(MenumillRunTest, WorkersKeepTheConsoleOrderAndTheMenusOfOneThread) {
  // 40 directories of 5 files, some two levels down; in some a file that
  // is not published and a directory not open to everyone, each of which
  // writes a line.
  dir_.MakeDirectory("many");
  for (int d = 0; d < 40; ++d) {
    const std::string dir = "many/D" + std::to_string(d);
    dir_.MakeDirectory(dir);
    if (d % 4 == 0) dir_.MakeDirectory(dir + "/deeper");
    for (int f = 0; f < 5; ++f) {
      dir_.WriteFile(dir + "/F" + std::to_string(f) + ".TXT",
                     "Title " + std::to_string(d) + "." + std::to_string(f));
      if (d % 4 == 0) {
        dir_.WriteFile(dir + "/deeper/G" + std::to_string(f) + ".TXT", "Deep");
      }
    }
    if (d % 7 == 3) {
      dir_.WriteFile(dir + "/PRIVATE.TXT", "Not for the server");
      fs::permissions(dir_.PathOf(dir + "/PRIVATE.TXT"),
                      fs::perms::owner_read | fs::perms::owner_write);
      dir_.MakeDirectory(dir + "/closed");
      fs::permissions(dir_.PathOf(dir + "/closed"), fs::perms::owner_all);
      ASSERT_EQ(0, ::mkfifo(dir_.PathOf(dir + "/PIPE.TXT").c_str(), 0644));
    }
  }
  dir_.WriteFile("items", "7Search\t/s\t10.0.0.7\t70\n");
  environment_.SetClockStep(100'000);
  const std::vector<std::vector<std::string>> command_lines = {
      {"many", "*.TXT"}, {"-d", "-t", "-a", "items", "many", "*.TXT", "F1*"}};
  for (const std::vector<std::string>& args : command_lines) {
    // What one thread writes, first run then rerun.
    const auto run = [&](int workers, const std::string& host) {
      environment_.SetVariable("MYIP", host);
      FakeTerminal terminal(/*is_terminal=*/true, 24, 200);
      ToolContext context(args, PosixFileSystem(), &environment_, &terminal);
      EXPECT_EQ(0, RunTool(context, [&](ToolContext& c) {
                  RunMenumillWithWorkers(c, workers);
                }));
      return std::make_pair(terminal.Transcript(),
                            MenusBelow(dir_.PathOf("many")));
    };
    const auto remove_menus = [&] {
      for (const auto& [path, bytes] : MenusBelow(dir_.PathOf("many"))) {
        fs::remove(path);
      }
    };
    remove_menus();
    const auto first = run(1, "10.0.0.7");
    const auto changed = run(1, "10.0.0.8");
    ASSERT_NE(std::string::npos,
              first.first.find("not listed, not readable by everyone"));
    ASSERT_NE(std::string::npos,
              first.first.find("not walked, not open to everyone"));
    ASSERT_NE(std::string::npos, first.first.find("not a regular file"));
    // Under -d the start directory lists its subdirectories.
    ASSERT_EQ(args[0] == "-d" ? 51u : 50u, first.second.size());
    for (int round = 0; round < 10; ++round) {
      remove_menus();
      EXPECT_EQ(first, run(4, "10.0.0.7")) << "first run, round " << round;
      EXPECT_EQ(first, run(4, "10.0.0.7")) << "rerun, round " << round;
      EXPECT_EQ(changed, run(4, "10.0.0.8")) << "changed, round " << round;
      EXPECT_EQ(first, run(2, "10.0.0.7")) << "changed back, round " << round;
    }
  }
}

// The hidden menus of killed runs stayed forever: a rerun removes, in every
// directory it walks, those a day old, and nothing of another shape.
TEST_F(MenumillRunTest, RemovesDayOldMenusOfKilledRuns) {
  const std::vector<std::string> leftovers = {
      "tree/.00GOPHER.GOP.AbCdEfGhIj.tmp",
      "tree/sub/.00GOPHER.GOP.0123456789.tmp"};
  const std::vector<std::string> kept = {
      "tree/.top.txt.AbCdEfGhIj.tmp",  // Not a menu's.
      "tree/.00GOPHER.GOP.short.tmp",  // Not the shape of a new file.
      "tree/zlater/.00GOPHER.GOP.tmp"};
  for (const std::string& name : leftovers) dir_.WriteFile(name, "half a menu");
  for (const std::string& name : kept) dir_.WriteFile(name, "kept");
  const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // Made just now: a run writing them may still be at work.
  environment_.SetWallClockMicros(now);
  ASSERT_EQ(0, Run({"tree", "*.txt"})) << terminal_.Transcript();
  for (const std::string& name : leftovers) EXPECT_TRUE(dir_.ReadFile(name));
  environment_.SetWallClockMicros(now + 2 * kLeftoverAgeMicros);
  ASSERT_EQ(0, Run({"tree", "*.txt"})) << terminal_.Transcript();
  for (const std::string& name : leftovers) {
    EXPECT_FALSE(dir_.ReadFile(name)) << name;
  }
  for (const std::string& name : kept) EXPECT_TRUE(dir_.ReadFile(name)) << name;
  EXPECT_EQ(Line("Alpha", "tree/sub/a.txt") + Line("Beta", "tree/sub/b.txt"),
            dir_.ReadFile("tree/sub/00GOPHER.GOP"));
}

TEST_F(MenumillRunTest, PortOfEveryLineIsMyport) {
  // Read as a decimal number and written without the leading zero: "07070" becomes 7070, in file
  // lines and directory lines alike.
  environment_.SetVariable("MYPORT", "07070");
  ASSERT_EQ(0, Run({"-d", "tree", "*.txt"}));
  EXPECT_EQ("0    1KB Top\t0" + dir_.PathOf("tree/top.txt") +
                "\t10.0.0.7\t7070\r\n1sub/\t1" + dir_.PathOf("tree/sub") +
                "/\t10.0.0.7\t7070\r\n1zlater/\t1" +
                dir_.PathOf("tree/zlater") + "/\t10.0.0.7\t7070\r\n",
            dir_.ReadFile("tree/00GOPHER.GOP"));
}

// Menus followed the umask (0600 under 077), and an unchanged menu kept an
// executable mode, which makes a server run it as a program.
TEST_F(MenumillRunTest, MenusAreMode0644WhateverTheUmask) {
  // The umask belongs to the whole process. The checks up to its restoration are EXPECTs, since a
  // failed ASSERT would return early and leave 077 in force for later tests.
  const mode_t saved_umask = ::umask(077);
  EXPECT_EQ(0, Run({"tree", "*.txt"}));
  // Under umask 077 a plain create would lose the group and other bits, so 0644 has to be set
  // explicitly.
  EXPECT_EQ(0644, ModeOf(dir_.PathOf("tree/00GOPHER.GOP")));
  EXPECT_EQ(0644, ModeOf(dir_.PathOf("tree/sub/00GOPHER.GOP")));
  ::chmod(dir_.PathOf("tree/00GOPHER.GOP").c_str(), 0755);
  ::chmod(dir_.PathOf("tree/sub/00GOPHER.GOP").c_str(), 0600);
  // The contents are unchanged this time and only the modes differ: one too wide (0755), one too
  // narrow (0600). Both must return to 0644.
  EXPECT_EQ(0, Run({"tree", "*.txt"}));
  ::umask(saved_umask);
  EXPECT_EQ(0644, ModeOf(dir_.PathOf("tree/00GOPHER.GOP")));
  EXPECT_EQ(0644, ModeOf(dir_.PathOf("tree/sub/00GOPHER.GOP")));
}

}  // namespace
}  // namespace gophertab
