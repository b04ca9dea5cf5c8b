// Concurrency: many Seekwell processes started together on one result
// directory, and searches of a table that Tabfill is filling. Every result
// file a run leaves, and every one read while runs go on, is the complete
// listing of one search; no search fails with a locked table or sees half
// an import.
//
// Short by default (5 rounds of 32 processes); GOPHERTAB_RELIABILITY_LONG=1
// makes it 100 rounds.

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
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

constexpr int kProcesses = 32;

class ConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error_text;
    ASSERT_TRUE(LoadEngine(&error_text)) << error_text;
    dir_.MakeDirectory("bin");
    seekwell_ = dir_.PathOf("bin/Seekwell");
    std::filesystem::copy_file(ProgramPath("Seekwell"), seekwell_);
  }

  ProcessOptions InDir() const { return {.working_directory = dir_.Path()}; }

  ProcessResult Search(const std::vector<std::string>& words) {
    return RunProcess(seekwell_, words, InDir());
  }

  std::optional<std::string> Results() {
    return dir_.ReadFile("bin/RESULTS.TXT");
  }

  TempDir dir_;
  std::string seekwell_;
};

TEST_F(ConcurrencyTest, SimultaneousSearchesLeaveWholeListings) {
  // Search i finds i + 1 records "k<i>-<j>", by prefix.
  MakeTable(dir_.PathOf("T"),
            {{"NAME", "A20"}, {"AMOUNT", "N"}, {"REMARK", "A200"}}, 1);
  std::vector<std::vector<std::string>> records;
  for (int i = 0; i < kProcesses; ++i) {
    for (int j = 0; j <= i; ++j) {
      records.push_back({"k" + std::to_string(i) + "-" + std::to_string(j),
                         std::to_string(i * 100 + j), std::string(150, 'r')});
    }
  }
  StoreRecords(dir_.PathOf("T"), records);
  std::vector<std::vector<std::string>> searches;
  std::set<std::string> listings;
  for (int i = 0; i < kProcesses; ++i) {
    searches.push_back({"T", "NAME", "k" + std::to_string(i) + "-*"});
    ASSERT_EQ(0, Search(searches.back()).exit_code);
    listings.insert(Results().value());
  }
  ASSERT_EQ(static_cast<size_t>(kProcesses), listings.size());
  const std::string menu = dir_.ReadFile("bin/RESULTS.PDX").value();

  // A reader like the Gopher server's, while the searches run.
  std::atomic<bool> running = true;
  std::atomic<int> reads = 0;
  std::atomic<int> torn_reads = 0;
  std::thread reader([&] {
    while (running) {
      const std::optional<std::string> text = Results();
      ++reads;
      if (!text || listings.count(*text) == 0) ++torn_reads;
    }
  });

  const int rounds = LongVariant() ? 100 : 5;
  int torn_files = 0;
  int failed_runs = 0;
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::unique_ptr<Process>> children;
    for (const auto& words : searches) {
      children.push_back(std::make_unique<Process>(seekwell_, words, InDir()));
    }
    for (auto& child : children) {
      if (child->Wait() != 0) ++failed_runs;
    }
    if (listings.count(Results().value_or("")) == 0) ++torn_files;
    if (dir_.ReadFile("bin/RESULTS.PDX") != menu) ++torn_files;
  }
  running = false;
  reader.join();
  EXPECT_EQ(0, failed_runs);
  EXPECT_EQ(0, torn_files);
  EXPECT_EQ(0, torn_reads);
  std::printf("%d rounds of %d searches: %d failed, %d torn result files, "
              "%d of %d reads while running torn\n",
              rounds, kProcesses, failed_runs, torn_files, torn_reads.load(),
              reads.load());
}

TEST_F(ConcurrencyTest, SearchesDuringAnImportSeeTheTableBeforeOrAfter) {
  const std::string table = dir_.PathOf("T");
  MakeTable(table, {{"NAME", "A20"}, {"AMOUNT", "N"}}, 1);
  std::vector<std::vector<std::string>> before;
  for (int i = 0; i < 1000; ++i) before.push_back({"b" + std::to_string(i), "1"});
  StoreRecords(table, before);
  std::string data;
  for (int i = 0; i < 300000; ++i) {
    data += "\"n" + std::to_string(i) + "\"," + (i % 1000 == 0 ? "7" : "2") +
            "\r\n";
  }
  dir_.WriteFile("T.QED", data);

  const std::vector<std::string> exact = {"T", "NAME", "b500"};
  const std::vector<std::string> number = {"T", "AMOUNT", "7"};
  ASSERT_EQ(0, Search(exact).exit_code);
  const std::string exact_listing = Results().value();
  ASSERT_EQ(0, Search(number).exit_code);
  const std::string number_before = Results().value();

  Process tabfill(ProgramPath("Tabfill"), {"T"}, InDir());
  std::vector<std::string> number_answers;
  int searches = 0;
  int failures = 0;
  std::string failure_text;
  while (tabfill.Running() || searches == 0) {
    for (const auto& words : {exact, number}) {
      ++searches;
      const ProcessResult search = Search(words);
      if (search.exit_code != 0) {
        ++failures;
        failure_text = search.err + Results().value_or("");
      } else if (words == exact) {
        EXPECT_EQ(exact_listing, Results());
      } else {
        number_answers.push_back(Results().value_or(""));
      }
    }
  }
  ASSERT_EQ(0, tabfill.Wait()) << tabfill.Err();
  ASSERT_EQ(0, Search(number).exit_code);
  const std::string number_after = Results().value();
  EXPECT_NE(number_before, number_after);
  int before_answers = 0;
  for (const std::string& answer : number_answers) {
    EXPECT_TRUE(answer == number_before || answer == number_after)
        << "half an import seen";
    before_answers += answer == number_before;
  }
  EXPECT_EQ(0, failures) << failure_text;
  std::printf("%d searches during the import: %d failed, %d of %zu number "
              "searches answered from the table before it\n",
              searches, failures, before_answers, number_answers.size());
}

}  // namespace
}  // namespace gophertab::testing
