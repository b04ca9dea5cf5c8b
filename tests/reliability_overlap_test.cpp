// Overlapping runs that write the same files: two menumill walks of one
// tree, two Tabdump exports of one table, one of them stopped. Each run
// writes under names of its own, so both complete and every file they
// leave is whole.
//
// Short by default (5 rounds each); GOPHERTAB_RELIABILITY_LONG=1 makes it
// 50 rounds of menumill pairs and 20 of Tabdump pairs.

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/engine/engine.h"
#include "common/testing/temp_dir.h"
#include "common/testing/test_tables.h"
#include "gtest/gtest.h"
#include "tests/process_harness.h"
#include "tests/reliability_support.h"

namespace gophertab::testing {
namespace {

constexpr std::chrono::milliseconds kSafetyTimeout{60000};

// The hidden ".tmp" files left in dir.
int TemporaryFileCount(const std::string& dir) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    count += name.starts_with(".") && name.ends_with(".tmp");
  }
  return count;
}

class OverlapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error_text;
    ASSERT_TRUE(LoadEngine(&error_text)) << error_text;
  }

  ProcessOptions InDir() const {
    return {.working_directory = dir_.Path(),
            .set_variables = {{"MYIP", "192.0.2.7"}}};
  }

  // Waits for a run, killing it after the safety timeout (exit code kHung).
  static int Finish(Process& run) {
    if (!run.WaitWithin(kSafetyTimeout)) {
      run.Signal(SIGKILL);
      run.Wait();
      return kHung;
    }
    return run.Wait();
  }

  ServedModes served_modes_;
  TempDir dir_;
};

// Regression: both walks wrote ".00GOPHER.GOP.tmp"; one ended 100 with
// "cannot replace 00GOPHER.GOP" and left the rest of its walk undone. Nor
// does a menu that the other walk removed first fail a walk.
TEST_F(OverlapTest, TwoMenuBuildersOfOneTreeBothComplete) {
  constexpr int kDirectories = 40;
  constexpr int kFiles = 3;
  dir_.MakeDirectory("tree");
  for (int d = 0; d < kDirectories; ++d) {
    dir_.MakeDirectory("tree/d" + std::to_string(d));
  }
  const int rounds = LongVariant() ? 50 : 5;
  int failed_runs = 0;
  int wrong_menus = 0;
  int left_over = 0;
  std::string failure;
  for (int round = 0; round < rounds; ++round) {
    // A new first line in every file, so that every menu is replaced; in
    // every other round every other directory has no file to list, so
    // that both runs remove its menu.
    const std::string title = "Round" + std::to_string(round);
    auto listed = [&](int d) { return round % 2 == 0 || d % 2 == 0; };
    for (int d = 0; d < kDirectories; ++d) {
      for (int f = 0; f < kFiles; ++f) {
        const std::string file =
            "tree/d" + std::to_string(d) + "/F" + std::to_string(f) + ".TXT";
        if (listed(d)) {
          dir_.WriteFile(file, title + "\n");
        } else {
          std::filesystem::remove(dir_.PathOf(file));
        }
      }
    }
    const std::vector<std::string> args = {dir_.PathOf("tree"), "*.TXT"};
    Process first(ProgramPath("menumill"), args, InDir());
    Process second(ProgramPath("menumill"), args, InDir());
    for (Process* run : {&first, &second}) {
      if (Finish(*run) != 0) {
        ++failed_runs;
        failure = run->Err();
      }
    }
    for (int d = 0; d < kDirectories; ++d) {
      const std::string sub = "tree/d" + std::to_string(d);
      const std::optional<std::string> menu_file =
          dir_.ReadFile(sub + "/00GOPHER.GOP");
      left_over += TemporaryFileCount(dir_.PathOf(sub));
      if (!listed(d)) {
        wrong_menus += menu_file.has_value();
        continue;
      }
      const std::string menu = menu_file.value_or("");
      size_t lines = 0;
      for (size_t at = 0;
           (at = menu.find("KB " + title + "\t", at)) != std::string::npos;
           ++at) {
        ++lines;
      }
      if (lines != kFiles || !menu.ends_with("\r\n")) ++wrong_menus;
    }
  }
  EXPECT_EQ(0, failed_runs) << failure;
  EXPECT_EQ(0, wrong_menus);
  EXPECT_EQ(0, left_over);
  std::printf(
      "%d rounds of two menumill walks of %d directories: %d failed "
      "runs, %d wrong menus\n",
      rounds, kDirectories, failed_runs, wrong_menus);
}

// The second export is stopped at a seeded moment after the first ended;
// the export in place is always one whole export.
// Regression: both wrote ".T.QED.tmp"; the export the first put in place
// was torn by the second (NUL holes, once empty).
TEST_F(OverlapTest, TwoExportsOfOneTableEachLeaveAWholeExport) {
  const std::string table = dir_.PathOf("T");
  MakeTable(table, {{"NAME", "A20"}, {"AMOUNT", "N"}}, 1);
  std::vector<std::vector<std::string>> records;
  for (int i = 0; i < 100000; ++i) {
    records.push_back(
        {std::string("n").append(std::to_string(i)), std::to_string(i)});
  }
  StoreRecords(table, records);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, RunProcess(ProgramPath("Tabdump"), {"T"}, InDir()).exit_code);
  const int run_millis =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count());
  const std::string schema = dir_.ReadFile("T.QSL").value();
  const std::string data = dir_.ReadFile("T.QED").value();

  // The second starts while the first writes, and is stopped soon after
  // the first has ended, mostly while it still writes.
  std::mt19937 random(20261225);
  auto some_millis = [&](int most) {
    return std::chrono::milliseconds(random() % (most + 1));
  };
  const int rounds = LongVariant() ? 20 : 5;
  int failed_runs = 0;
  int torn_exports = 0;
  int stopped = 0;
  for (int round = 0; round < rounds; ++round) {
    Process first(ProgramPath("Tabdump"), {"T"}, InDir());
    std::this_thread::sleep_for(some_millis(run_millis / 2));
    Process second(ProgramPath("Tabdump"), {"T"}, InDir());
    const int first_code = Finish(first);
    std::this_thread::sleep_for(some_millis(run_millis / 4));
    second.Signal(SIGTERM);
    const int second_code = Finish(second);
    if (first_code != 0 || (second_code != 0 && second_code != 128 + SIGTERM)) {
      ++failed_runs;
    }
    stopped += second_code == 128 + SIGTERM;
    if (dir_.ReadFile("T.QED") != data || dir_.ReadFile("T.QSL") != schema) {
      ++torn_exports;
    }
    EXPECT_EQ(0, TemporaryFileCount(dir_.Path()));
  }
  EXPECT_EQ(0, failed_runs);
  EXPECT_EQ(0, torn_exports);
  std::printf(
      "%d rounds of two exports, %d of the second stopped: %d failed "
      "runs, %d torn exports\n",
      rounds, stopped, failed_runs, torn_exports);
}

}  // namespace
}  // namespace gophertab::testing
