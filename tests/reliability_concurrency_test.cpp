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
      records.push_back(
          {std::string("k").append(std::to_string(i)) + "-" + std::to_string(j),
           std::to_string(i * 100 + j), std::string(150, 'r')});
    }
  }
  StoreRecords(dir_.PathOf("T"), records);
  std::vector<std::vector<std::string>> searches;
  std::set<std::string> listings;
  for (int i = 0; i < kProcesses; ++i) {
    searches.push_back(
        {"T", "NAME", std::string("k").append(std::to_string(i)) + "-*"});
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
  std::printf(
      "%d rounds of %d searches: %d failed, %d torn result files, "
      "%d of %d reads while running torn\n",
      rounds, kProcesses, failed_runs, torn_files, torn_reads.load(),
      reads.load());
}

// Every search while Tabfill runs answers from the table before the import
// or after it. A search after which a probe still finds no imported record
// took its snapshot before the import's commit, so it must answer exactly as
// the table was before. The prefix search of a text field that is not the
// key is a closest search followed by a run of next-match searches.
TEST_F(ConcurrencyTest, SearchesDuringAnImportSeeTheTableBeforeOrAfter) {
  const std::string table = dir_.PathOf("T");
  MakeTable(table, {{"NAME", "A20"}, {"AMOUNT", "N"}, {"CITY", "A20"}}, 1);
  std::vector<std::vector<std::string>> before;
  for (int i = 0; i < 1000; ++i) {
    const char* city = i % 10 == 0 ? "Warsaw" : i % 10 == 1 ? "Wales" : "Bern";
    before.push_back({std::string("b").append(std::to_string(i)), "1", city});
  }
  StoreRecords(table, before);
  // The import brings a lesser match ("Wara") and more of "Warsaw", so the
  // prefix search's closest record and its run both change.
  std::string data;
  for (int i = 0; i < 300000; ++i) {
    const char* city = i % 1000 == 0   ? "Wara"
                       : i % 1000 == 1 ? "Warsaw"
                                       : "Zurich";
    data += "\"n";
    data += std::to_string(i) + "\"," + (i % 1000 == 0 ? "7" : "2") + ",\"" +
            city + "\"\r\n";
  }
  dir_.WriteFile("T.QED", data);

  const std::vector<std::string> exact = {"T", "NAME", "b500"};
  const std::vector<std::string> number = {"T", "AMOUNT", "7"};
  const std::vector<std::string> prefix = {"T", "CITY", "War*"};
  const std::vector<std::string> probe = {"T", "NAME", "n0"};
  // The probe finds nothing before the import and exits 1 for that.
  const auto listing = [&](const std::vector<std::string>& words) {
    EXPECT_EQ(words == probe ? 1 : 0, Search(words).exit_code);
    return Results().value_or("");
  };
  const std::string exact_listing = listing(exact);
  const std::string number_before = listing(number);
  const std::string prefix_before = listing(prefix);
  const std::string probe_before = listing(probe);
  // The table before: the hundred Warsaw records and no Wales.
  EXPECT_NE(std::string::npos, prefix_before.find("b990"));
  EXPECT_EQ(std::string::npos, prefix_before.find("Wales"));

  Process tabfill(ProgramPath("Tabfill"), {"T"}, InDir());
  struct Round {
    std::string number, prefix;
    bool before_commit;
  };
  std::vector<Round> rounds;
  int failures = 0;
  std::string failure_text;
  const auto answer = [&](const std::vector<std::string>& words) {
    const ProcessResult search = Search(words);
    std::string text = Results().value_or("");
    if (search.exit_code != 0) {
      ++failures;
      failure_text = search.err + text;
    }
    return text;
  };
  while (tabfill.Running() || rounds.empty()) {
    EXPECT_EQ(exact_listing, answer(exact));
    Round round{answer(number), answer(prefix), false};
    Search(probe);  // Exits 0 once the import is committed.
    round.before_commit = Results() == probe_before;
    rounds.push_back(round);
  }
  ASSERT_EQ(0, tabfill.Wait()) << tabfill.Err();
  const std::string number_after = listing(number);
  const std::string prefix_after = listing(prefix);
  ASSERT_NE(number_before, number_after);
  ASSERT_NE(prefix_before, prefix_after);
  ASSERT_EQ(0, Search(probe).exit_code);
  ASSERT_NE(probe_before, Results());
  int before_commit = 0;
  for (const Round& round : rounds) {
    if (round.before_commit) {
      ++before_commit;
      EXPECT_EQ(number_before, round.number);
      EXPECT_EQ(prefix_before, round.prefix);
    } else {
      EXPECT_TRUE(round.number == number_before || round.number == number_after)
          << "half an import seen";
      EXPECT_TRUE(round.prefix == prefix_before || round.prefix == prefix_after)
          << "half an import seen";
    }
  }
  EXPECT_EQ(0, failures) << failure_text;
  // How many rounds came before the commit depends on the machine's load
  // (none when the searches are starved while Tabfill runs): a count to
  // read, not to hold to.
  std::printf(
      "%zu rounds of searches during the import, %d before its "
      "commit: %d searches failed\n",
      rounds.size(), before_commit, failures);
}

}  // namespace
}  // namespace gophertab::testing
