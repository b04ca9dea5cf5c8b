// menumill as a process, on trees made in a temporary directory, without a
// controlling terminal (its console goes to standard error); one test runs
// it on a real terminal inside tmux.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/testing/temp_dir.h"
#include "tests/process_harness.h"
#include "tests/tmux_session.h"

namespace gophertab::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kBanner[] =
    "Menumill vers 1.04 from 13-FEB-93 (c) the gophertab authors\n";
// The host that RunMenumill hands over in MYIP and that Line() expects back in the third field of
// a menu line, so both must use this one constant.
constexpr char kHost[] = "10.0.0.7";

// The working directory is dir, so a start directory such as "tree" may be given relative, while
// the menus are still expected to hold full paths made with dir.PathOf().
ProcessResult RunMenumill(const TempDir& dir,
                          const std::vector<std::string>& args) {
  ProcessOptions options;
  options.working_directory = dir.Path();
  options.set_variables = {{"MYIP", kHost}};
  return RunProcess(ProgramPath("menumill"), args, options);
}

// The menu line of a file with that display text and full path.
std::string Line(std::string_view display_text, std::string_view path) {
  std::string line = "0";
  line += display_text;
  line += "\t0";
  line += path;
  return line + "\t" + kHost + "\t70\r\n";
}

bool HasMenu(const TempDir& dir, std::string_view directory) {
  return dir.ReadFile(std::string(directory) + "/00GOPHER.GOP").has_value();
}

TEST(MenumillTest, HostIsCheckedBeforeTheArguments) {
  ServedModes served_modes;
  TempDir dir;
  dir.MakeDirectory("tree");
  dir.WriteFile("tree/a.txt", "A\r\n");
  struct Case {
    std::vector<std::pair<std::string, std::string>> set;
    std::vector<std::string> args;
    std::string err;
    int exit_code;
  };
  const std::string no_host = "You must set MYIP in environment\n";
  const std::string bad_host =
      kBanner +
      std::string("MYIP must not hold control characters (TAB, CR, LF), not ");
  const Case cases[] = {
      {{}, {}, kBanner + no_host, 1},
      {{}, {"tree", "*.*"}, kBanner + no_host, 1},
      {{{"MYIP", ""}}, {"tree", "*.*"}, kBanner + no_host, 1},
      {{{"MYIP", kHost}},
       {},
       kBanner + std::string("usage: menumill <fname> [<fname>]\n\n"),
       0},
      // A host with TAB, CR or LF added fields or lines to every menu line.
      {{{"MYIP", "host\tx"}}, {"tree", "*.*"}, bad_host + "\"host?x\"\n", 1},
      {{{"MYIP", "host\r\n1evil\tsel\th\t70"}},
       {"tree", "*.*"},
       bad_host + "\"host??1evil?sel?h?70\"\n",
       1},
      {{{"MYIP", "\n"}}, {}, bad_host + "\"?\"\n", 1},
  };
  for (const Case& c : cases) {
    ProcessOptions options;
    options.working_directory = dir.Path();
    options.set_variables = c.set;
    // An empty set stands for no MYIP at all. Without this removal a MYIP in the tester's own
    // environment would be inherited and the first two cases would fail.
    if (c.set.empty()) options.unset_variables = {"MYIP"};
    ProcessResult result = RunProcess(ProgramPath("menumill"), c.args, options);
    EXPECT_EQ(c.exit_code, result.exit_code) << c.err;
    EXPECT_EQ(c.err, result.err);
    EXPECT_EQ("", result.out);
    // No case may leave a menu behind, not even the one that prints the usage and exits with 0.
    EXPECT_FALSE(HasMenu(dir, "tree"));
  }
}

TEST(MenumillTest, StartDirectoryThatCannotBeEnteredIsNamedAsTyped) {
  ServedModes served_modes;
  TempDir dir;
  dir.WriteFile("file.txt", "F\r\n");
  // A missing directory, the same with a '/' that the message must keep, an empty name, after
  // which the message simply ends, and a regular file, which exists but cannot be entered.
  for (std::string start : {"nosuch", "nosuch/", "", "file.txt"}) {
    ProcessResult result = RunMenumill(dir, {start, "*.*"});
    EXPECT_EQ(1, result.exit_code) << start;
    EXPECT_EQ(kBanner + std::string("invalid Directory: ") + start + "\n",
              result.err);
    EXPECT_FALSE(HasMenu(dir, "."));
  }
}

TEST(MenumillTest, EntriesShowSizeHeadlineAndFullPath) {
  ServedModes served_modes;
  TempDir dir;
  dir.MakeDirectory("tree");
  const std::string x200(200, 'x');
  // Six bytes of headline and line end, padded with 'k' to exactly 1024. That size must show as
  // 1KB and one byte more as 2KB, which pins rounding up without changing the headline.
  std::string kilo = "Kilo\r\n";
  kilo.resize(1024, 'k');
  dir.WriteFile("tree/README.TXT", "Welcome\r\nSecond line\r\n");
  dir.WriteFile("tree/a_empty.txt", "");
  dir.WriteFile("tree/b_1024.txt", kilo);
  dir.WriteFile("tree/c_1025.txt", kilo + "k");
  dir.WriteFile("tree/d_tabs.txt", "\t\tTitle\r\nNot this\r\n");
  dir.WriteFile("tree/e_blank.txt", " \t \t\r\nNot this\r\n");
  dir.WriteFile("tree/f_long.txt", x200 + "\r\n");
  dir.WriteFile("tree/g_indent.txt", std::string(10, ' ') + x200);
  dir.WriteFile("tree/h_trail.txt", "Ends in blanks   \r\n");
  // An LF kept in the headline split the menu line in two.
  dir.WriteFile("tree/i_lf.txt", "Unix line\nSecond line\n");
  // A first line that is a menu line of its own adds no entry.
  dir.WriteFile("tree/j_menu.txt", "0Fake\t0/etc/passwd\tevil\t70\r\n");
  // The size is set to 100000 * 1024 bytes without writing them. The number has six digits, one
  // more than the column of five that the other lines pad to, and must be neither cut nor shifted.
  dir.WriteFile("tree/k_big.txt", "Big\r\n");
  fs::resize_file(dir.PathOf("tree/k_big.txt"), 102400000);
  // The target is relative to the link's own directory. The menu is to show the link's path with
  // the headline of the file behind it.
  fs::create_symlink("d_tabs.txt", dir.PathOf("tree/l_link.txt"));
  // A link is listed only where the server can follow it: through
  // directories open to everyone (mkdtemp makes the test's own 0700).
  ASSERT_EQ(0, ::chmod(dir.Path().c_str(), 0755));
  // Never listed: hidden, not matching, a FIFO (whose open would block
  // forever), a dangling link; the last two with a line each.
  dir.WriteFile("tree/.hidden.txt", "Hidden\r\n");
  // This file and the hidden one are passed over without a message, unlike the FIFO and the
  // dangling link.
  dir.WriteFile("tree/notes.doc", "Notes\r\n");
  ASSERT_EQ(0, ::mkfifo(dir.PathOf("tree/fifo.txt").c_str(), 0644));
  fs::create_symlink("nowhere.txt", dir.PathOf("tree/m_dangling.txt"));
  // An earlier menu that is a FIFO is replaced, never opened to be
  // compared.
  ASSERT_EQ(0, ::mkfifo(dir.PathOf("tree/00GOPHER.GOP").c_str(), 0644));

  // The patterns are taken in turn and their matches are not merged: *.txt matches README.TXT
  // regardless of case, and READ* then lists it a second time at the end of the menu.
  ProcessResult result = RunMenumill(dir, {"tree", "*.txt", "READ*"});
  ASSERT_EQ(0, result.exit_code) << result.err;
  const std::string t = dir.PathOf("tree/");
  // Without a terminal only the last path listed is left on standard error, after the notices. It
  // is README.TXT here because READ* is the last pattern.
  EXPECT_EQ(std::string(kBanner) + "not listed, not a regular file: " + t +
                "fifo.txt\n" + "not listed, not a regular file: " + t +
                "m_dangling.txt\n" + t + "README.TXT\n",
            result.err);
  // Within one pattern the names come in byte order, so the capitals of README.TXT go first.
  // Blanks and TABs before a headline are dropped, those after it stay, and a TAB inside becomes a
  // blank, which keeps the line of j_menu.txt from adding fields. Of 200 x, 61 are kept, but 71
  // when ten blanks stand before them: the cut moves with the indent.
  EXPECT_EQ(Line("    1KB Welcome", t + "README.TXT") +
                Line("    0KB [no headline]", t + "a_empty.txt") +
                Line("    1KB Kilo", t + "b_1024.txt") +
                Line("    2KB Kilo", t + "c_1025.txt") +
                Line("    1KB Title", t + "d_tabs.txt") +
                Line("    1KB [no headline]", t + "e_blank.txt") +
                Line("    1KB " + std::string(61, 'x'), t + "f_long.txt") +
                Line("    1KB " + std::string(71, 'x'), t + "g_indent.txt") +
                Line("    1KB Ends in blanks   ", t + "h_trail.txt") +
                Line("    1KB Unix line", t + "i_lf.txt") +
                Line("    1KB 0Fake 0/etc/passwd evil 70", t + "j_menu.txt") +
                Line("100000KB Big", t + "k_big.txt") +
                Line("    1KB Title", t + "l_link.txt") +
                Line("    1KB Welcome", t + "README.TXT"),
            dir.ReadFile("tree/00GOPHER.GOP"));
  struct stat st;
  ASSERT_EQ(0, ::stat(dir.PathOf("tree/00GOPHER.GOP").c_str(), &st));
  // The mask takes off the file type bits, so that only the permissions are compared: the menu
  // must be readable by everyone.
  EXPECT_EQ(0644u, st.st_mode & 0777u);
}

TEST(MenumillTest, WalksRealSubdirectoriesDepthFirst) {
  ServedModes served_modes;
  TempDir dir;
  for (const char* d :
       {"tree", "tree/pub", "tree/pub/deeper", "tree/second", "tree/.hidden",
        "tree/readonly", "tree/empty", "tree/stale"}) {
    dir.MakeDirectory(d);
  }
  dir.WriteFile("tree/top.txt", "Top\r\n");
  dir.WriteFile("tree/pub/a.txt", "Alpha\r\n");
  dir.WriteFile("tree/pub/deeper/b.txt", "Beta\r\n");
  dir.WriteFile("tree/second/c.txt", "Gamma\r\n");
  dir.WriteFile("tree/.hidden/h.txt", "Hidden\r\n");
  dir.WriteFile("tree/readonly/r.txt", "Read-only\r\n");
  // Nothing in this directory matches *.txt, so no new menu replaces this one, and the old one
  // must be gone after the run.
  dir.WriteFile("tree/stale/00GOPHER.GOP", "Left by an earlier run\r\n");
  // If this link were walked, the menu in pub would be written again with paths that lead through
  // tree/link.
  fs::create_symlink("pub", dir.PathOf("tree/link"));
  // The target is taken from tree/pub, so the link leads back up to tree, and a walk that followed
  // it would go round in circles.
  fs::create_symlink("..", dir.PathOf("tree/pub/loop"));
  // The directory can be read but not written. The run must still end with 0 and go on to the
  // directories after it.
  ASSERT_EQ(0, ::chmod(dir.PathOf("tree/readonly").c_str(), 0555));

  // Relative, and with a '/' of its own.
  ProcessResult result = RunMenumill(dir, {"tree/", "*.txt"});
  ASSERT_EQ(0, result.exit_code) << result.err;
  const std::string t = dir.PathOf("tree/");
  // The last path proves the order: pub is finished, with deeper below it, before second is
  // entered. A walk level by level would have ended with pub/deeper/b.txt.
  EXPECT_EQ(kBanner + t + "second/c.txt\n", result.err);
  EXPECT_EQ(Line("    1KB Top", t + "top.txt"),
            dir.ReadFile("tree/00GOPHER.GOP"));
  EXPECT_EQ(Line("    1KB Alpha", t + "pub/a.txt"),
            dir.ReadFile("tree/pub/00GOPHER.GOP"));
  EXPECT_EQ(Line("    1KB Beta", t + "pub/deeper/b.txt"),
            dir.ReadFile("tree/pub/deeper/00GOPHER.GOP"));
  EXPECT_EQ(Line("    1KB Gamma", t + "second/c.txt"),
            dir.ReadFile("tree/second/00GOPHER.GOP"));
  // These have no menu for different reasons: above the start directory, hidden, not writable,
  // without a file, and without a match.
  for (const char* d :
       {".", "tree/.hidden", "tree/readonly", "tree/empty", "tree/stale"}) {
    EXPECT_FALSE(HasMenu(dir, d)) << d;
  }
}

TEST(MenumillTest, StarDotStarListsTheMenuFileAsWrittenSoFar) {
  ServedModes served_modes;
  TempDir dir;
  dir.MakeDirectory("tree");
  dir.WriteFile("tree/00GOPHER.GOP", "An earlier menu\r\n");
  dir.WriteFile("tree/a.txt", "Alpha\r\n");
  dir.WriteFile("tree/b", "Beta, no dot\r\n");

  ProcessResult result = RunMenumill(dir, {dir.PathOf("tree"), "*.*"});
  ASSERT_EQ(0, result.exit_code) << result.err;
  const std::string t = dir.PathOf("tree/");
  // The earlier menu held text, yet it is listed with 0KB and no headline, because the new one is
  // still empty when its name, first in the order, is reached. The pattern *.* also takes b, which
  // has no dot.
  EXPECT_EQ(Line("    0KB [no headline]", t + "00GOPHER.GOP") +
                Line("    1KB Alpha", t + "a.txt") +
                Line("    1KB Beta, no dot", t + "b"),
            dir.ReadFile("tree/00GOPHER.GOP"));

  // Listed after a line: its size so far and that line as its headline.
  result = RunMenumill(dir, {dir.PathOf("tree"), "a.txt", "*.GOP"});
  ASSERT_EQ(0, result.exit_code) << result.err;
  std::string first = Line("    1KB Alpha", t + "a.txt");
  // The first menu line as its own headline: the leading 0 stays, TABs become blanks and the text
  // is cut to 61 characters. How much of the path is left depends on the length of the temporary
  // directory's name, so it is computed here.
  std::string headline =
      ("0    1KB Alpha 0" + t + "a.txt " + kHost + " 70").substr(0, 61);
  EXPECT_EQ(first + Line("    1KB " + headline, t + "00GOPHER.GOP"),
            dir.ReadFile("tree/00GOPHER.GOP"));
  // Both runs must leave nothing else in the directory, such as a working file under another name.
  EXPECT_EQ(std::vector<std::string>({"00GOPHER.GOP", "a.txt", "b"}),
            dir.List("tree"));
}

TEST(MenumillTest, NoPatternsRemovesEveryMenu) {
  ServedModes served_modes;
  TempDir dir;
  dir.MakeDirectory("tree");
  dir.MakeDirectory("tree/sub");
  dir.WriteFile("tree/a.txt", "Alpha\r\n");
  dir.WriteFile("tree/00GOPHER.GOP", "Old\r\n");
  dir.WriteFile("tree/sub/00GOPHER.GOP", "Old\r\n");

  ProcessResult result = RunMenumill(dir, {"tree"});
  EXPECT_EQ(0, result.exit_code);
  // With no file listed, the place of the last path is empty and only its line end follows the
  // banner.
  EXPECT_EQ(kBanner + std::string("\n"), result.err);
  EXPECT_FALSE(HasMenu(dir, "tree"));
  EXPECT_FALSE(HasMenu(dir, "tree/sub"));
}

TEST(MenumillTest, PathsHoldingTabCrOrLfAreNotListed) {
  ServedModes served_modes;
  TempDir dir;
  dir.MakeDirectory("tree");
  // The LF is in the directory's name here, so a file with a harmless name below it still has a
  // path that would break a menu line.
  dir.MakeDirectory("tree/dir\nx");
  dir.WriteFile("tree/bad\tname.txt", "Bad\r\n");
  dir.WriteFile("tree/bad\rname.txt", "Bad\r\n");
  dir.WriteFile("tree/good.txt", "Good\r\n");
  dir.WriteFile("tree/dir\nx/inner.txt", "Inner\r\n");

  ProcessResult result = RunMenumill(dir, {"tree", "*.txt"});
  ASSERT_EQ(0, result.exit_code) << result.err;
  const std::string t = dir.PathOf("tree/");
  const std::string not_listed = "not listed, TAB, CR or LF in path: ";
  // TAB and CR are both shown as '?', so the two bad names give the same line and it must appear
  // twice. The path of good.txt comes last although its directory is handled before dir?x, since
  // the last path is written when the walk ends.
  EXPECT_EQ(kBanner + not_listed + t + "bad?name.txt\n" + not_listed + t +
                "bad?name.txt\n" + not_listed + t + "dir?x/inner.txt\n" + t +
                "good.txt\n",
            result.err);
  EXPECT_EQ(Line("    1KB Good", t + "good.txt"),
            dir.ReadFile("tree/00GOPHER.GOP"));
  // The only file in there is refused, so the directory gets no menu, not even an empty one.
  EXPECT_FALSE(HasMenu(dir, "tree/dir\nx"));
}

TEST(MenumillTest, PatternWithDirectoryPartListsTheFileWhereItWasFound) {
  ServedModes served_modes;
  TempDir dir;
  dir.MakeDirectory("tree");
  dir.MakeDirectory("tree/pub");
  dir.WriteFile("tree/pub/a.TXT", "Alpha in pub\r\n");
  // Has the same name as the file in pub, so a pattern that lost its directory part would list
  // this one and fail the test.
  dir.WriteFile("tree/a.TXT", "Alpha at the top\r\n");

  ProcessResult result = RunMenumill(dir, {"tree", "pub/*.txt"});
  ASSERT_EQ(0, result.exit_code) << result.err;
  const std::string t = dir.PathOf("tree/");
  // The menu belongs to the directory being walked, not to the one the pattern reaches into. The
  // pattern in small letters matches .TXT here too.
  EXPECT_EQ(Line("    1KB Alpha in pub", t + "pub/a.TXT"),
            dir.ReadFile("tree/00GOPHER.GOP"));
  EXPECT_FALSE(HasMenu(dir, "tree/pub"));  // It holds no pub/ of its own.
}

// A chain of directories "d" below root, each holding f.txt with its
// level. Its paths grow longer than the system takes in one call, so it is
// made, read and removed by steps of the current directory, which is put
// back afterwards.
class DeepTree {
 public:
  DeepTree(const std::string& root, int levels) : root_(root), levels_(levels) {
    made_ = InTree([&] {
      for (int level = 1; level <= levels_; ++level) {
        // Each call names a single component, so the length of the whole path never matters. The
        // file is written after the step down, so root/d holds "Level 1" and root itself holds
        // none.
        if (::mkdir("d", 0755) != 0 || ::chdir("d") != 0) return false;
        WriteFileBytes("f.txt", "Level " + std::to_string(level) + "\r\n");
      }
      return true;
    });
  }
  ~DeepTree() {
    InTree([&] {
      // Counts the levels that are really there, so a tree whose making stopped halfway is removed
      // as well.
      int depth = 0;
      while (depth < levels_ && ::chdir("d") == 0) ++depth;
      for (; depth > 0; --depth) {
        ::unlink("f.txt");
        ::unlink("00GOPHER.GOP");
        // A directory must be empty and left before it can be removed, hence from the bottom up:
        // the files first, then the step to the parent, then rmdir. With two levels, root/d/d goes
        // before root/d.
        if (::chdir("..") != 0 || ::rmdir("d") != 0) return false;
      }
      return true;
    });
  }

  bool Made() const { return made_; }

  // The menu file at level (1 for root/d), nullopt when missing.
  std::optional<std::string> Menu(int level) const {
    // Kept outside the steps because InTree reports only success. It stays nullopt when a level
    // cannot be entered.
    std::optional<std::string> menu;
    InTree([&] {
      for (int i = 0; i < level; ++i) {
        if (::chdir("d") != 0) return false;
      }
      menu = ReadFileBytes("00GOPHER.GOP");
      return true;
    });
    return menu;
  }

 private:
  // Runs steps with root as the current directory, then goes back.
  template <typename Steps>
  bool InTree(Steps steps) const {
    std::string saved = fs::current_path().string();
    // When root cannot be entered the steps are not run, so they never create or delete files in
    // the directory the tests were started from.
    bool done = ::chdir(root_.c_str()) == 0 && steps();
    // Done also when the steps stopped halfway. The current directory belongs to the whole
    // process, so no other thread may use relative paths in the meantime.
    fs::current_path(saved);
    return done;
  }

  std::string root_;
  int levels_;
  bool made_ = false;
};

TEST(MenumillTest, WalksATreeDeeperThanAPathCanName) {
  ServedModes served_modes;
  // Each level adds "/d", two characters, so 3000 levels make a path of more than 6000, well
  // beyond the 4096 that Linux takes in one call.
  constexpr int kLevels = 3000;
  TempDir dir;
  dir.MakeDirectory("tree");
  // Declared after dir and so destroyed before it: the deep levels are gone by the time the
  // temporary directory is cleaned up.
  DeepTree tree(dir.PathOf("tree"), kLevels);
  ASSERT_TRUE(tree.Made());

  ProcessResult result = RunMenumill(dir, {"tree", "*.txt"});
  // The message is cut because a single path in it may have thousands of characters.
  ASSERT_EQ(0, result.exit_code) << result.err.substr(0, 500);
  std::string deepest = dir.PathOf("tree");
  for (int i = 0; i < kLevels; ++i) deepest += "/d";
  ASSERT_GT(deepest.size(), 4096u);
  // Every level lists its own file before the walk goes further down, so the deepest path is the
  // last one.
  EXPECT_EQ(kBanner + deepest + "/f.txt\n", result.err);
  EXPECT_EQ(Line("    1KB Level 3000", deepest + "/f.txt"), tree.Menu(kLevels));
  EXPECT_EQ(Line("    1KB Level 1", dir.PathOf("tree/d/f.txt")), tree.Menu(1));
}

TEST(MenumillTest, TerminalShowsTheLastPathStandingOnItsLine) {
  ServedModes served_modes;
  if (!TmuxSession::Installed()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  dir.MakeDirectory("tree");
  // The first path, always painted, is longer than the last: the row is
  // cleared behind each path.
  dir.WriteFile("tree/" + std::string(60, 'a') + ".txt", "A\r\n");
  // Counting from 1000 gives every name four digits, so the order of names is the order of
  // numbers, and z.txt comes after them all.
  for (int i = 0; i < 300; ++i) {
    dir.WriteFile("tree/f" + std::to_string(1000 + i) + ".txt", "F\r\n");
  }
  dir.WriteFile("tree/z.txt", "Z\r\n");
  TmuxSession tmux("menumill-test", dir);
  // The quotes keep the shell from expanding *.txt, so that menumill gets the pattern itself.
  const TerminalRun run =
      tmux.RunOnTerminal("MYIP=" + std::string(kHost) + " '" +
                             ProgramPath("menumill") + "' tree '*.txt'",
                         120);
  ASSERT_TRUE(run.rc) << "menumill did not end";
  EXPECT_EQ("0\n", run.rc);
  // On a terminal the console goes to the screen, so nothing may reach standard error.
  EXPECT_EQ("", run.err);
  // The banner and one path are the whole screen. Any rest of the long first name behind z.txt, or
  // a path left on another row, would make it differ.
  EXPECT_EQ(kBanner + dir.PathOf("tree/z.txt"), run.screen);
}

}  // namespace
}  // namespace gophertab::testing
