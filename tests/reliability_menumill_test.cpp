// menumill on hostile trees: names with TAB, CR, LF, bytes that are not
// UTF-8, '%' and '#'; first lines that hold a menu line, a lone '.', NUL
// bytes or 10,000 characters without a line end; FIFOs, a socket, link
// loops, a directory 3,000 levels deep, directories that cannot be entered
// or read. Every menu file is checked by a parser of menu lines: each line
// has exactly the fields of a menu line, and each lists one file of its
// directory, so no line comes from a file's content.

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "gtest/gtest.h"
#include "tests/process_harness.h"
#include "tests/reliability_support.h"

namespace gophertab::testing {
namespace {

constexpr char kHost[] = "gopher.example.org";

// The problems of a menu file, one text each; none for a sound one. A menu
// line: "0", the size right-aligned in 5 columns (or wider), "KB ", a
// headline without TAB, CR or LF, TAB, "0" and the path of a file in
// directory, TAB, the host, TAB, "70", CR LF. *paths gets the paths listed.
std::vector<std::string> MenuProblems(const std::string& menu,
                                      const std::string& directory,
                                      std::multiset<std::string>* paths) {
  std::vector<std::string> problems;
  if (!menu.empty() && !menu.ends_with("\r\n")) {
    problems.push_back("no CR LF at the end");
  }
  size_t start = 0;
  while (start < menu.size()) {
    size_t end = menu.find("\r\n", start);
    if (end == std::string::npos) end = menu.size();
    const std::string line = menu.substr(start, end - start);
    start = end + 2;
    std::vector<std::string> fields;
    size_t field_start = 0;
    while (true) {
      const size_t tab = line.find('\t', field_start);
      fields.push_back(line.substr(field_start, tab - field_start));
      if (tab == std::string::npos) break;
      field_start = tab + 1;
    }
    auto bad = [&](const std::string& why) {
      problems.push_back(why + ": " + line);
    };
    if (line.find_first_of("\r\n") != std::string::npos) {
      bad("CR or LF in a line");
      continue;
    }
    if (fields.size() != 4) {
      bad("not 4 fields");
      continue;
    }
    const std::string& display = fields[0];
    const size_t kb = display.find("KB ");
    const std::string size =
        kb == std::string::npos ? "" : display.substr(1, kb - 1);
    const size_t digits = size.find_first_not_of(' ');
    if (display[0] != '0' || size.size() < 5 || digits == std::string::npos ||
        size.find_first_not_of("0123456789", digits) != std::string::npos ||
        (size.size() > 5 && digits != 0)) {
      bad("display text");
    }
    if (display.size() == kb + 3) bad("empty headline");
    const std::string& selector = fields[1];
    if (!selector.starts_with("0" + directory + "/") ||
        selector.find('/', directory.size() + 2) != std::string::npos) {
      bad("selector outside its directory");
    }
    if (fields[2] != kHost) bad("host");
    if (fields[3] != "70") bad("port");
    paths->insert(selector.substr(1));
  }
  return problems;
}

class HostileTreeTest : public ::testing::Test {
 protected:
  // The server reaches the tree, so a link inside it is followed through
  // directories open to everyone (mkdtemp makes the test's own 0700).
  HostileTreeTest() { ::chmod(dir_.Path().c_str(), 0755); }

  // menumill over the tree, as nobody when asked: then from a copy in the
  // test's directory, which nobody can reach wherever the build tree lies
  // (below /root, say).
  ProcessResult RunMenumill(bool as_nobody = false) {
    std::string program = ProgramPath("menumill");
    if (as_nobody) {
      program = dir_.PathOf("menumill");
      std::filesystem::copy_file(
          ProgramPath("menumill"), program,
          std::filesystem::copy_options::overwrite_existing);
      // A build made with umask 077 left the copy 0700: the user nobody
      // could not run it.
      std::filesystem::permissions(program,
                                   std::filesystem::perms::owner_all |
                                       std::filesystem::perms::group_read |
                                       std::filesystem::perms::group_exec |
                                       std::filesystem::perms::others_read |
                                       std::filesystem::perms::others_exec);
    }
    return RunProcess(program, {tree_, "*.TXT"},
                      {.working_directory = dir_.Path(),
                       .set_variables = {{"MYIP", kHost}},
                       .as_nobody = as_nobody});
  }

  // menumill over the tree with the host given, killed (and the test
  // failed) when it is still running after the safety timeout.
  ProcessResult RunMenumillBounded(const std::string& host = kHost) {
    return RunBounded(
        ProgramPath("menumill"), {tree_, "*.TXT"},
        {.working_directory = dir_.Path(), .set_variables = {{"MYIP", host}}});
  }

  void Write(const std::string& name, const std::string& bytes) {
    dir_.WriteFile("tree/" + name, bytes);
  }

  // Checks every menu file below top (a path of any length, walked by
  // descriptors) and gives the paths listed, by directory.
  std::map<std::string, std::multiset<std::string>> CheckMenus(
      const std::string& top, int* malformed) {
    std::map<std::string, std::multiset<std::string>> listed;
    std::vector<std::pair<int, std::string>> stack;
    stack.emplace_back(::open(top.c_str(), O_RDONLY | O_DIRECTORY), top);
    while (!stack.empty()) {
      auto [fd, path] = stack.back();
      stack.pop_back();
      if (fd < 0) continue;
      const int menu_fd = ::openat(fd, "00GOPHER.GOP", O_RDONLY);
      if (menu_fd >= 0) {
        std::string menu;
        char buffer[65536];
        ssize_t got;
        while ((got = ::read(menu_fd, buffer, sizeof buffer)) > 0) {
          menu.append(buffer, static_cast<size_t>(got));
        }
        ::close(menu_fd);
        for (const std::string& problem :
             MenuProblems(menu, path, &listed[path])) {
          ADD_FAILURE() << "menu in " << path.substr(0, 200) << ": " << problem;
          ++*malformed;
        }
      }
      const int list_fd = ::dup(fd);
      DIR* dir = ::fdopendir(list_fd);
      while (struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || entry->d_type != DT_DIR) continue;
        stack.emplace_back(
            ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW),
            path + "/" + name);
      }
      ::closedir(dir);
      ::close(fd);
    }
    return listed;
  }

  // Every file and directory below dir_ that is not in the tree, with the
  // content of each file (a link as "-> target"), to show that nothing
  // outside the tree changed.
  std::map<std::string, std::string> Outside() const {
    std::map<std::string, std::string> found;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(dir_.Path())) {
      const std::string path = entry.path().string();
      if (path == tree_ || path.starts_with(tree_ + "/")) continue;
      if (entry.is_symlink()) {
        found[path] = "-> " + std::filesystem::read_symlink(entry).string();
      } else if (entry.is_regular_file()) {
        found[path] = ReadFileBytes(path).value_or("<unreadable>");
      } else {
        found[path] = "<directory>";
      }
    }
    return found;
  }

  ServedModes served_modes_;
  TempDir dir_;
  std::string tree_ = dir_.PathOf("tree");
};

// A process that changes the tree while menumill walks it: it runs swap
// (only system calls, as a child of a fork must) until it is killed.
class Swapper {
 public:
  explicit Swapper(void (*swap)(const char* tree), const std::string& tree)
      : tree_(tree) {
    pid_ = ::fork();
    if (pid_ == 0) {
      for (;;) swap(tree_.c_str());
    }
  }
  ~Swapper() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  std::string tree_;
  pid_t pid_ = -1;
};

constexpr int kSwappedFiles = 100;

std::string FileName(int i) { return "f" + std::to_string(i) + ".TXT"; }

// Each file in turn becomes a FIFO and a regular file again, each by a
// rename over it, so that its name is never missing.
void SwapFilesForFifos(const char* tree) {
  const int dir = ::open(tree, O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < kSwappedFiles; ++i) {
    char name[32], fifo[32], file[32];
    std::snprintf(name, sizeof name, "f%d.TXT", i);
    std::snprintf(fifo, sizeof fifo, ".p%d", i);
    std::snprintf(file, sizeof file, ".r%d", i);
    ::mkfifoat(dir, fifo, 0644);
    ::renameat(dir, fifo, dir, name);
    const int fd = ::openat(dir, file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      (void)!::write(fd, "F\n", 2);
      ::close(fd);
    }
    ::renameat(dir, file, dir, name);
  }
  ::close(dir);
}

// The directory "sw" becomes a link to ../outside and a directory again.
void SwapDirectoryForLink(const char* tree) {
  const int dir = ::open(tree, O_RDONLY | O_DIRECTORY);
  ::renameat(dir, "sw", dir, ".sw_real");
  ::renameat(dir, ".sw_link", dir, "sw");
  ::renameat(dir, "sw", dir, ".sw_link");
  ::renameat(dir, ".sw_real", dir, "sw");
  ::close(dir);
}

// Files that the Gopher server does not serve were read, as root, and their
// first lines published: a 0600 file, a link to one outside the tree, a
// link into /proc.
TEST_F(HostileTreeTest, ListsOnlyWhatTheServerServes) {
  dir_.MakeDirectory("tree");
  Write("open.TXT", "Open\n");
  Write("secret.TXT", "root:$6$insidehash:19000:0:99999:7:::\n");
  ASSERT_EQ(0, ::chmod((tree_ + "/secret.TXT").c_str(), 0600));
  dir_.WriteFile("shadow", "root:$6$outsidehash:19000:0:99999:7:::\n");
  ASSERT_EQ(0, ::chmod(dir_.PathOf("shadow").c_str(), 0600));
  std::filesystem::create_symlink(dir_.PathOf("shadow"), tree_ + "/leak.TXT");
  std::filesystem::create_symlink("open.TXT", tree_ + "/openlink.TXT");
  std::filesystem::create_symlink("/proc/kmsg", tree_ + "/kmsg.TXT");
  std::filesystem::create_symlink("/proc/version", tree_ + "/version.TXT");
  std::filesystem::create_symlink("/proc/self/environ", tree_ + "/env.TXT");
  std::filesystem::create_symlink("/dev/zero", tree_ + "/zero.TXT");
  std::filesystem::create_symlink("/dev/null", tree_ + "/null.TXT");
  std::filesystem::create_symlink("/dev/urandom", tree_ + "/urandom.TXT");
  // A file everyone may read, in a directory outside the tree that only
  // its owner may enter: the server cannot open it through the link.
  dir_.MakeDirectory("vault");
  dir_.WriteFile("vault/notes.txt", "TOPSECRET hash\n");
  ASSERT_EQ(0, ::chmod(dir_.PathOf("vault").c_str(), 0700));
  ASSERT_EQ(0, ::chmod(dir_.PathOf("vault/notes.txt").c_str(), 0644));
  std::filesystem::create_symlink(dir_.PathOf("vault/notes.txt"),
                                  tree_ + "/vault.TXT");
  // A device node where root may make one.
  const bool device = ::mknod((tree_ + "/device.TXT").c_str(), S_IFCHR | 0644,
                              ::makedev(1, 5)) == 0;
  dir_.MakeDirectory("tree/public");
  Write("public/Q.TXT", "Q\n");
  dir_.MakeDirectory("tree/private");
  Write("private/P.TXT", "P\n");
  ASSERT_EQ(0, ::chmod((tree_ + "/private").c_str(), 0700));

  const ProcessResult run = RunMenumillBounded();
  EXPECT_EQ(0, run.exit_code) << run.err;
  int malformed = 0;
  const auto listed = CheckMenus(tree_, &malformed);
  EXPECT_EQ(0, malformed);
  EXPECT_EQ((std::multiset<std::string>{tree_ + "/open.TXT",
                                        tree_ + "/openlink.TXT"}),
            listed.at(tree_));
  EXPECT_EQ(std::multiset<std::string>{tree_ + "/public/Q.TXT"},
            listed.at(tree_ + "/public"));
  EXPECT_EQ(2u, listed.size()) << "no menu in private";
  const std::string menu = dir_.ReadFile("tree/00GOPHER.GOP").value_or("");
  for (const char* leaked : {"hash", "Linux", "PATH=", "TOPSECRET"}) {
    EXPECT_EQ(std::string::npos, menu.find(leaked)) << menu;
  }
  // One line for each file passed over at its open, and for the directory.
  const std::string not_readable = "not listed, not readable by everyone: ";
  for (const std::string& line :
       {not_readable + tree_ + "/secret.TXT",
        not_readable + tree_ + "/leak.TXT", not_readable + tree_ + "/vault.TXT",
        "not listed, a file of /proc: " + tree_ + "/version.TXT",
        "not walked, not open to everyone: " + tree_ + "/private"}) {
    EXPECT_NE(std::string::npos, run.err.find(line + "\n")) << run.err;
  }
  // One line for each entry of another kind that a pattern names.
  std::vector<std::string> not_regular = {"zero.TXT", "null.TXT",
                                          "urandom.TXT"};
  if (device) not_regular.push_back("device.TXT");
  for (const std::string& name : not_regular) {
    EXPECT_NE(std::string::npos,
              run.err.find("not listed, not a regular file: " + tree_ + "/" +
                           name + "\n"))
        << run.err;
  }
  // /proc/kmsg is root's only or a device, /proc/self/environ the reader's
  // own: passed over with a line, or never opened (a device, or missing).
  for (const std::string name : {"kmsg.TXT", "env.TXT"}) {
    const size_t at = run.err.find(tree_ + "/" + name + "\n");
    if (at != std::string::npos) {
      EXPECT_NE(std::string::npos, run.err.rfind("not listed, ", at)) << name;
    }
  }

  // A host with TAB, CR or LF: refused before anything is written.
  std::filesystem::remove(tree_ + "/00GOPHER.GOP");
  for (const char* host : {"h\tx", "h\rx", "h\nx"}) {
    const ProcessResult refused = RunMenumillBounded(host);
    EXPECT_EQ(1, refused.exit_code);
    EXPECT_FALSE(PathExists(tree_ + "/00GOPHER.GOP"));
  }
}

// A regular file swapped for a FIFO between the listing and the open made
// menumill wait for ever on the FIFO.
TEST_F(HostileTreeTest, FifoSwappedInIsPassedOver) {
  dir_.MakeDirectory("tree");
  for (int i = 0; i < kSwappedFiles; ++i) Write(FileName(i), "F\n");
  const int runs = LongVariant() ? 200 : 20;
  int passed_over = 0;
  {
    Swapper swapper(SwapFilesForFifos, tree_);
    for (int run = 0; run < runs; ++run) {
      const ProcessResult result = RunMenumillBounded();
      ASSERT_EQ(0, result.exit_code) << result.err.substr(0, 2000);
      for (size_t at = 0;
           (at = result.err.find("not listed, not a regular file: ", at)) !=
           std::string::npos;
           ++at) {
        ++passed_over;
      }
    }
  }
  std::printf("%d runs, %d FIFOs met at their open and passed over\n", runs,
              passed_over);
  int malformed = 0;
  CheckMenus(tree_, &malformed);
  EXPECT_EQ(0, malformed);
}

// A directory swapped for a link to a directory outside the tree between
// the listing and the change into it led the walk out of the tree, and the
// ".." after it to the directory above that.
TEST_F(HostileTreeTest, DirectorySwappedForALinkLeadsNowhere) {
  dir_.MakeDirectory("tree");
  // Many files, so that the listing and the change into sw lie apart.
  for (int i = 0; i < 300; ++i) Write(FileName(i), "F\n");
  dir_.MakeDirectory("tree/sw");
  Write("sw/S.TXT", "S\n");
  std::filesystem::create_symlink("../outside", tree_ + "/.sw_link");
  dir_.MakeDirectory("outside");
  dir_.WriteFile("outside/O.TXT", "Outside\n");
  dir_.MakeDirectory("outside/deeper");
  dir_.WriteFile("outside/deeper/D.TXT", "Deeper\n");
  dir_.WriteFile("TOP.TXT", "Top\n");
  const auto before = Outside();
  const int runs = LongVariant() ? 300 : 30;
  int passed_over = 0;
  {
    Swapper swapper(SwapDirectoryForLink, tree_);
    for (int run = 0; run < runs; ++run) {
      const ProcessResult result = RunMenumillBounded();
      ASSERT_EQ(0, result.exit_code) << result.err.substr(0, 2000);
      if (result.err.find("not walked, no longer a directory: ") !=
          std::string::npos) {
        ++passed_over;
      }
    }
  }
  std::printf("%d runs, %d met the link at the change into it\n", runs,
              passed_over);
  EXPECT_EQ(before, Outside()) << "a menu written outside the tree";
  // Put back as it was made, then every menu is sound.
  if (!std::filesystem::is_directory(
          std::filesystem::symlink_status(tree_ + "/sw"))) {
    std::filesystem::remove(tree_ + "/sw");
    std::filesystem::rename(tree_ + "/.sw_real", tree_ + "/sw");
  }
  int malformed = 0;
  CheckMenus(tree_, &malformed);
  EXPECT_EQ(0, malformed);
}

TEST_F(HostileTreeTest, EveryMenuLineIsSoundAndListsOneFile) {
  dir_.MakeDirectory("tree");
  // Names that cannot stand in a menu line, and names that can.
  for (const std::string name :
       {"tab\there.TXT", "cr\rhere.TXT", "lf\nhere.TXT"}) {
    Write(name, "Unlisted\n");
  }
  const std::vector<std::string> listed_names = {
      "bad\xff\xfe.TXT", "pct%41.TXT", "hash#1.TXT", "menu.TXT", "dot.TXT",
      "nul.TXT",         "long.TXT",   "empty.TXT",  "link.TXT"};
  Write("bad\xff\xfe.TXT", "\xc3\x28 not UTF-8\n");
  Write("pct%41.TXT", "Percent %41 %09 title\n");
  Write("hash#1.TXT", "#1 title\n");
  // A first line that is itself a whole menu line, and more after it.
  Write("menu.TXT", "1Evil\t/etc\tevil.example\t70\r\n0Second\t/x\th\t70\r\n");
  Write("dot.TXT", ".\r\n0After the end\t/x\th\t70\r\n");
  Write("nul.TXT", std::string("a\0b\0\tc\r\n\0", 9));
  Write("long.TXT", std::string(10000, 'x'));
  Write("empty.TXT", "");
  std::filesystem::create_symlink("menu.TXT", tree_ + "/link.TXT");
  // Entries never opened or walked.
  ASSERT_EQ(0, ::mkfifo((tree_ + "/fifo.TXT").c_str(), 0644));
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string sock_path = tree_ + "/sock.TXT";
  ASSERT_LT(sock_path.size(), sizeof(address.sun_path));
  sock_path.copy(address.sun_path, sock_path.size());
  ASSERT_EQ(0, ::bind(sock, reinterpret_cast<struct sockaddr*>(&address),
                      sizeof(address)));
  // Passed over without a line: no pattern names them, or they are hidden.
  ASSERT_EQ(0, ::mkfifo((tree_ + "/fifo.other").c_str(), 0644));
  ASSERT_EQ(0, ::mkfifo((tree_ + "/.fifo.TXT").c_str(), 0644));
  std::filesystem::create_symlink("loop2.TXT", tree_ + "/loop1.TXT");
  std::filesystem::create_symlink("loop1.TXT", tree_ + "/loop2.TXT");
  std::filesystem::create_directory(tree_ + "/sub");
  Write("sub/S.TXT", "Sub\n");
  std::filesystem::create_symlink("..", tree_ + "/sub/up");
  std::filesystem::create_symlink(tree_, tree_ + "/sub/top");
  // A directory whose name holds a TAB: none of its files can be listed.
  std::filesystem::create_directory(tree_ + "/t\tdir");
  Write("t\tdir/X.TXT", "X\n");
  // 3,000 levels, a file at the bottom.
  MakeDeepDirectories(tree_, "d", 3000);
  std::string deep_name = "d";
  for (int i = 1; i < 3000; ++i) deep_name += "/d";
  {
    int fd = ::open(tree_.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 3000; ++i) {
      const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
      ::close(fd);
      fd = next;
    }
    const int file = ::openat(fd, "DEEP.TXT", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(5, ::write(file, "Deep\n", 5));
    ::close(file);
    ::close(fd);
  }

  const ProcessResult run = RunMenumill();
  const std::string& err = run.err;
  EXPECT_EQ(0, run.exit_code) << err.substr(0, 2000);
  ::close(sock);
  // The console shows control characters as '?'.
  for (const std::string name :
       {"tab?here.TXT", "cr?here.TXT", "lf?here.TXT", "t?dir/X.TXT"}) {
    EXPECT_NE(
        std::string::npos,
        err.find("not listed, TAB, CR or LF in path: " + tree_ + "/" + name))
        << name;
  }

  // Entries of other kinds that a pattern names get a line each; the
  // others none.
  for (const std::string name :
       {"fifo.TXT", "sock.TXT", "loop1.TXT", "loop2.TXT"}) {
    const std::string line =
        "not listed, not a regular file: " + tree_ + "/" + name + "\n";
    const size_t at = err.find(line);
    EXPECT_NE(std::string::npos, at) << name;
    EXPECT_EQ(std::string::npos, err.find(line, at + 1)) << name;
  }
  for (const std::string name : {"fifo.other", ".fifo.TXT"}) {
    EXPECT_EQ(std::string::npos, err.find(tree_ + "/" + name)) << name;
  }

  int malformed = 0;
  const auto listed = CheckMenus(tree_, &malformed);
  std::multiset<std::string> expected_top;
  for (const std::string& name : listed_names) {
    expected_top.insert(tree_ + "/" + name);
  }
  EXPECT_EQ(expected_top, listed.at(tree_));
  EXPECT_EQ(std::multiset<std::string>{tree_ + "/sub/S.TXT"},
            listed.at(tree_ + "/sub"));
  EXPECT_EQ(std::multiset<std::string>{tree_ + "/" + deep_name + "/DEEP.TXT"},
            listed.at(tree_ + "/" + deep_name));
  EXPECT_EQ(3u, listed.size()) << "menus only where files are listed";
  EXPECT_EQ(0, malformed);
  std::printf("%d malformed menu lines\n", malformed);

  // The headlines, exactly.
  const std::string menu = dir_.ReadFile("tree/00GOPHER.GOP").value();
  EXPECT_NE(std::string::npos,
            menu.find("0    1KB 1Evil /etc evil.example 70\t0" + tree_ +
                      "/menu.TXT\t"));
  EXPECT_NE(std::string::npos,
            menu.find("0    1KB .\t0" + tree_ + "/dot.TXT\t"));
  EXPECT_NE(std::string::npos, menu.find("0   10KB " + std::string(61, 'x') +
                                         "\t0" + tree_ + "/long.TXT\t"));
  EXPECT_NE(std::string::npos,
            menu.find("0    1KB a?b? c\t0" + tree_ + "/nul.TXT\t"));
  RemoveTree(tree_ + "/d");
}

// Directories that cannot be entered, or entered but not read, are met as
// a user other than the owner of the tree meets them: as nobody when the
// test runs as root (whom no mode keeps out).
TEST_F(HostileTreeTest, DirectoriesThatCannotBeEnteredOrRead) {
  struct Case {
    mode_t mode;
    int exit_code;
    std::string line;
  };
  // Open to everyone (a directory that is not is passed over), but not to
  // its owner, who runs menumill: it cannot be entered, or entered but not
  // listed.
  for (const Case& c : {Case{0271, 1, "invalid Directory: " + tree_ + "/b"},
                        Case{0371, 100, "runtime error: "}}) {
    SCOPED_TRACE(c.mode);
    RemoveTree(tree_);
    for (const std::string sub : {"", "/a", "/b", "/c"}) {
      std::filesystem::create_directory(tree_ + sub);
    }
    Write("a/A.TXT", "A\n");
    Write("b/B.TXT", "B\n");
    Write("c/C.TXT", "C\n");
    ASSERT_EQ(0, ::chmod((tree_ + "/b").c_str(), c.mode));
    if (RunningAsRoot()) {
      ASSERT_EQ(0, ::chmod(dir_.Path().c_str(), 0755));
      for (const std::string sub : {"", "/a", "/b", "/c"}) {
        ASSERT_EQ(0, ::chown((tree_ + sub).c_str(), NobodyUid(), NobodyUid()));
      }
    }
    const ProcessResult run = RunMenumill(RunningAsRoot());
    const std::string& err = run.err;
    EXPECT_EQ(c.exit_code, run.exit_code) << err;
    EXPECT_NE(std::string::npos, err.find(c.line)) << err;
    // The walk stops there: the menu written before stays, the rest of the
    // tree is not visited.
    EXPECT_TRUE(PathExists(tree_ + "/a/00GOPHER.GOP"));
    EXPECT_FALSE(PathExists(tree_ + "/c/00GOPHER.GOP"));
    int malformed = 0;
    ::chmod((tree_ + "/b").c_str(), 0755);
    CheckMenus(tree_, &malformed);
    EXPECT_EQ(0, malformed);
  }
}

}  // namespace
}  // namespace gophertab::testing
