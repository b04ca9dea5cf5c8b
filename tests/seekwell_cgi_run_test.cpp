// The search glue as a process, as a Gopher server runs it: its settings
// and the visitor's request in the environment, the answer on standard
// output, as the server's user (nobody, when the test runs as root) from a
// copy that user can reach. Its log goes to the system log only; the
// in-process tests (search/seekwell_cgi_test.cpp) read what it logs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/temp_dir.h"
#include "common/testing/test_tables.h"
#include "search/result_copies.h"
#include "tests/process_harness.h"

namespace gophertab::testing {
namespace {

namespace fs = std::filesystem;

// The kept copy begins with this heading, while the menu sent to the visitor opens with its own
// "Search T by NAME" line instead.
constexpr char kHeading[] = "\t\tThe results of your last search\r\n";

// A type "i" menu line with an empty selector. The host and port are the MYIP and MYPORT that Glue
// sets, so the two places must change together. Info("") is the blank line that ends a record in
// the menu.
std::string Info(const std::string& text) {
  return "i" + text + "\t\t192.0.2.7\t7070\r\n";
}

// The whole answer to a refused or failed search: one type "3" line.
std::string Refusal(const std::string& reason) {
  // The host and port are fixed words rather than settings, so the same line can answer a request
  // whose MYIP or MYPORT was itself refused. The lone dot ends the answer.
  return "3" + reason + "\t\tnull.host\t1\r\n.\r\n";
}

bool RunningAsRoot() { return ::geteuid() == 0; }

class SeekwellCgiRunTest : public ::testing::Test {
 protected:
  SeekwellCgiRunTest() {
    ::chmod(dir_.Path().c_str(), 0755);
    for (const char* name : {"tables", "results", "cgi-bin"}) {
      dir_.MakeDirectory(name);
      ::chmod(dir_.PathOf(name).c_str(), 0755);
    }
    if (RunningAsRoot()) {
      EXPECT_EQ(
          0, ::chown(dir_.PathOf("results").c_str(), NobodyUid(), NobodyUid()));
    }
    fs::copy_file(ProgramPath("seekwell-cgi"), glue_);
    ::chmod(glue_.c_str(), 0755);
  }

  // A table of `count` records NAME "Berg", CITY "Oslo": 300,000 list well
  // past a copy's 4 MiB, 1,500 some 50 KiB.
  void MakeBergTable(const std::string& name, size_t count) {
    MakeTable(dir_.PathOf("tables/" + name), {{"NAME", "A20"}, {"CITY", "A20"}},
              0,
              std::vector<std::vector<std::string>>(count, {"Berg", "Oslo"}));
  }

  // The tables' files made readable by the server's user.
  void MakeReadable() {
    for (const auto& entry : fs::directory_iterator(dir_.PathOf("tables"))) {
      ::chmod(entry.path().c_str(), 0644);
    }
  }

  ProcessOptions Options(
      const std::string& query, const std::string& words,
      std::vector<std::pair<std::string, std::string>> extra = {}) {
    ProcessOptions options;
    options.set_variables = {
        {"GOPHERTAB_SETTINGS", ""},
        {"GOPHERTAB_TABLES", dir_.PathOf("tables")},
        {"GOPHERTAB_RESULTS", dir_.PathOf("results")},
        {"MYIP", "192.0.2.7"},
        {"MYPORT", "7070"},
        {"SCRIPT_NAME", "/cgi-bin/seekwell"},
        {"QUERY_STRING", query},
        {"SEARCHREQUEST", words},
    };
    for (auto& variable : extra) options.set_variables.push_back(variable);
    options.as_nobody = RunningAsRoot() && as_server_;
    return options;
  }

  // The glue with its standard error joined to its answer, as Debian's
  // gophernicus@.service joins them on the visitor's socket.
  ProcessResult Glue(
      const std::string& query, const std::string& words,
      std::vector<std::pair<std::string, std::string>> extra = {}) {
    ProcessOptions options = Options(query, words, std::move(extra));
    options.wrapper = {"sh", "-c", "exec \"$0\" 2>&1"};
    return RunProcess(glue_, {}, options);
  }

  std::vector<std::string> CopyNames() const {
    std::vector<std::string> names;
    for (const std::string& name : dir_.List("results")) {
      if (IsResultCopyName(name)) names.push_back(name);
    }
    return names;
  }

  int64_t CopiesBytes() const {
    int64_t bytes = 0;
    for (const std::string& name : CopyNames()) {
      bytes +=
          static_cast<int64_t>(fs::file_size(dir_.PathOf("results/" + name)));
    }
    return bytes;
  }

  // The bytes of the copies and of the partial copies being written.
  int64_t FolderBytes() const {
    int64_t bytes = CopiesBytes();
    for (const std::string& name : dir_.List("results")) {
      if (IsPartialCopyName(name)) {
        bytes +=
            static_cast<int64_t>(fs::file_size(dir_.PathOf("results/" + name)));
      }
    }
    return bytes;
  }

  // A copies budget of 1 MiB, and the setting that gives it.
  static constexpr int64_t kSmallBudget = 1024 * 1024;
  const std::vector<std::pair<std::string, std::string>> small_budget_ = {
      {"GOPHERTAB_RESULTS_MIB", "1"}};

  TempDir dir_;
  std::string glue_ = dir_.PathOf("cgi-bin/seekwell");
  bool as_server_ = true;
};

// Regression: searches ran one at a time through a Seekwell copy.
TEST_F(SeekwellCgiRunTest, FiftyVisitorsAtOnceEachGetTheirOwnRecordsAndLink) {
  constexpr int kVisitors = 50;
  std::vector<std::vector<std::string>> records;
  for (int i = 0; i < kVisitors; ++i) {
    records.push_back(
        {"Name" + std::to_string(100 + i), "City" + std::to_string(100 + i)});
  }
  MakeTable(dir_.PathOf("tables/T"), {{"NAME", "A20"}, {"CITY", "A20"}}, 1,
            records);
  MakeReadable();
  std::vector<std::unique_ptr<Process>> visitors;
  for (int i = 0; i < kVisitors; ++i) {
    visitors.push_back(std::make_unique<Process>(
        glue_, std::vector<std::string>{},
        Options("T NAME", "Name" + std::to_string(100 + i))));
  }
  for (int i = 0; i < kVisitors; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(0, visitors[i]->Wait()) << visitors[i]->Out();
    EXPECT_EQ("", visitors[i]->Err());
    const std::string name = "Name" + std::to_string(100 + i);
    const std::string block = "NAME        : " + name +
                              "\r\nCITY        : City" +
                              std::to_string(100 + i) + "\r\n\r\n";
    const std::string out = visitors[i]->Out();
    const std::string link_start = "0Search Results\t/cgi-bin/seekwell?R:";
    const size_t link = out.find(link_start);
    ASSERT_NE(std::string::npos, link) << out;
    EXPECT_EQ(Info("Search T by NAME for \"" + name + "\": 1 record found") +
                  Info("NAME        : " + name) +
                  Info("CITY        : City" + std::to_string(100 + i)) +
                  Info(""),
              out.substr(0, link));
    const std::string copy = out.substr(
        link + link_start.size(),
        out.find('\t', link + link_start.size()) - link - link_start.size());
    const ProcessResult fetch = Glue("R:" + copy, "R:" + copy);
    EXPECT_EQ(0, fetch.exit_code);
    EXPECT_EQ(std::string(kHeading) + block, fetch.out);
  }
  EXPECT_EQ(static_cast<size_t>(kVisitors), CopyNames().size());
}

// Regression: the reasons went to standard error, which the server joins
// to the visitor's answer.
TEST_F(SeekwellCgiRunTest,
       ARefusedSearchAnswersOneTypeThreeLineAndNothingMore) {
  MakeTable(dir_.PathOf("tables/T"), {{"NAME", "A20"}}, 1, {{"Berg"}});
  MakeReadable();
  struct Case {
    std::string query;
    std::vector<std::pair<std::string, std::string>> extra;
    std::string answer;
    int exit_code;
  };
  const Case cases[] = {
      {"NOSUCH NAME", {}, Refusal("search failed: no such table: NOSUCH"), 1},
      {"T NAME",
       {{"GOPHERTAB_RESULTS", dir_.PathOf("none")}},
       Refusal("search failed: see the server's log"),
       100},
  };
  for (const Case& c : cases) {
    const ProcessResult result = Glue(c.query, "Berg", c.extra);
    EXPECT_EQ(c.exit_code, result.exit_code) << c.query;
    EXPECT_EQ(c.answer, result.out);
  }
}

// Regression: root running the glue ran a program the server's user
// planted, and put a root-only file into a copy through a planted link.
TEST_F(SeekwellCgiRunTest, AsRootItRefusesAndNothingPlantedRunsOrLeaks) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root";
  as_server_ = false;
  MakeTable(dir_.PathOf("tables/T"), {{"NAME", "A20"}}, 1, {{"Berg"}});
  dir_.WriteFile("secret", "root only\r\n");
  ::chmod(dir_.PathOf("secret").c_str(), 0600);
  for (const char* folder : {"results", "cgi-bin", "tables"}) {
    const std::string planted = dir_.PathOf(std::string(folder) + "/Seekwell");
    dir_.WriteFile(std::string(folder) + "/Seekwell",
                   "#!/bin/sh\ntouch " + dir_.PathOf("ran") + "\n");
    ::chmod(planted.c_str(), 0755);
    ::symlink(dir_.PathOf("secret").c_str(),
              dir_.PathOf(std::string(folder) + "/RESULTS.TXT").c_str());
  }
  const std::vector<std::string> before = dir_.List("results");
  const ProcessResult result = Glue("T NAME", "Berg");
  EXPECT_EQ(1, result.exit_code);
  EXPECT_EQ(Refusal("search refused: seekwell-cgi does not run as root"),
            result.out);
  EXPECT_FALSE(fs::exists(dir_.PathOf("ran")));
  EXPECT_EQ(before, dir_.List("results"));
}

// Regression: one visitor's searches filled the disk (62 MB a copy).
TEST_F(SeekwellCgiRunTest, HugeListingsKeepEachCopyAt4MiBAndTheFolderInBudget) {
  MakeBergTable("BIG", 300'000);
  MakeReadable();
  constexpr int64_t kBudgetMiB = 16;
  for (int i = 0; i < 20; ++i) {
    const ProcessResult search =
        Glue("BIG NAME", "Berg", {{"GOPHERTAB_RESULTS_MIB", "16"}});
    ASSERT_EQ(0, search.exit_code) << search.out;
    EXPECT_NE(std::string::npos, search.out.find(" more records not listed"));
    EXPECT_LE(CopiesBytes(), kBudgetMiB * 1024 * 1024);
  }
  for (const std::string& name : CopyNames()) {
    EXPECT_LE(fs::file_size(dir_.PathOf("results/" + name)), 4u * 1024 * 1024);
  }
  EXPECT_GE(CopyNames().size(), 2u);
}

// Regression: a glue killed while writing left a hidden partial copy that
// stayed for good.
TEST_F(SeekwellCgiRunTest, APartialCopyLeftByAKillIsPrunedByALaterSearch) {
  MakeBergTable("BIG", 300'000);
  MakeReadable();
  std::string partial;
  {
    Process killed(glue_, {}, Options("BIG NAME", "Berg", small_budget_));
    while (partial.empty() && killed.Running()) {
      for (const std::string& name : dir_.List("results")) {
        if (name.starts_with(".copy.")) partial = name;
      }
      std::this_thread::yield();
    }
    killed.Signal(SIGKILL);
    killed.Wait();
  }
  ASSERT_FALSE(partial.empty()) << "the glue ended before it was killed";
  // Two minutes later, as a partial copy of a glue that died looks.
  const struct timespec times[2] = {
      {.tv_sec = 0, .tv_nsec = UTIME_OMIT},
      {.tv_sec = ::time(nullptr) - 120, .tv_nsec = 0}};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, dir_.PathOf("results/" + partial).c_str(),
                           times, AT_SYMLINK_NOFOLLOW));
  const ProcessResult search = Glue("BIG NAME", "Berg", small_budget_);
  ASSERT_EQ(0, search.exit_code) << search.out;
  EXPECT_FALSE(fs::exists(dir_.PathOf("results/" + partial)));
  EXPECT_EQ(1u, CopyNames().size());
}

// Regression: the partial copy of a killed glue was not counted, so in a
// folder below its budget it stayed, and the copies made after it took the
// whole budget beside it.
TEST_F(SeekwellCgiRunTest, APartialCopyLeftByAKillCountsAgainstTheBudget) {
  MakeBergTable("BIG", 300'000);
  MakeBergTable("MID", 1500);
  MakeReadable();
  std::string partial;
  {
    Process killed(glue_, {}, Options("BIG NAME", "Berg", small_budget_));
    while (killed.Running()) {
      for (const std::string& name : dir_.List("results")) {
        std::error_code ec;
        if (IsPartialCopyName(name) &&
            fs::file_size(dir_.PathOf("results/" + name), ec) >= 512 * 1024) {
          partial = name;
        }
      }
      if (!partial.empty()) break;
      std::this_thread::yield();
    }
    killed.Signal(SIGKILL);
    killed.Wait();
  }
  ASSERT_FALSE(partial.empty()) << "the glue ended before it was killed";
  ASSERT_LT(FolderBytes(), kSmallBudget);
  const struct timespec times[2] = {
      {.tv_sec = 0, .tv_nsec = UTIME_OMIT},
      {.tv_sec = ::time(nullptr) - 120, .tv_nsec = 0}};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, dir_.PathOf("results/" + partial).c_str(),
                           times, AT_SYMLINK_NOFOLLOW));
  for (int i = 0; i < 30; ++i) {
    const ProcessResult search = Glue("MID NAME", "Berg", small_budget_);
    ASSERT_EQ(0, search.exit_code) << search.out;
    EXPECT_LE(FolderBytes(), kSmallBudget) << "after search " << i;
  }
  EXPECT_FALSE(fs::exists(dir_.PathOf("results/" + partial)));
}

// Many glues at once over a small budget: copies being counted, named and
// settled while others prune.
TEST_F(SeekwellCgiRunTest, ManyAtOnceOverASmallBudgetKeepItsCount) {
  // A listing of some 50 KiB each; 50 of them take more than the budget.
  MakeBergTable("MID", 1500);
  MakeReadable();
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::unique_ptr<Process>> visitors;
    for (int i = 0; i < 50; ++i) {
      visitors.push_back(std::make_unique<Process>(
          glue_, std::vector<std::string>{},
          Options("MID NAME", "Berg", small_budget_)));
    }
    for (const std::unique_ptr<Process>& visitor : visitors) {
      ASSERT_EQ(0, visitor->Wait()) << visitor->Out();
    }
    const ProcessResult search = Glue("MID NAME", "Berg", small_budget_);
    ASSERT_EQ(0, search.exit_code) << search.out;
    // No glue runs: the count is not below what the copies take.
    const std::string state = dir_.ReadFile("results/.COPIES").value_or("");
    const size_t line = state.find('\n');
    ASSERT_NE(std::string::npos, line) << state;
    const size_t bytes = state.find(' ', line) + 1;
    EXPECT_GE(std::stoll(state.substr(bytes, state.find(' ', bytes) - bytes)),
              FolderBytes())
        << state;
    EXPECT_LE(FolderBytes(), kSmallBudget);
  }
}

}  // namespace
}  // namespace gophertab::testing
