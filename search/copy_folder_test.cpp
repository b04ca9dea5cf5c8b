/*
 * Runs CopyFolder inside whole tool runs on a temporary results directory and checks the files and
 * the state file .COPIES that it leaves there. The clock is set by hand to hour 100, so the age of
 * a file depends on the times a test gives it. Copy makes one copy in a run of its own, which
 * means that the sequence number and the byte count must carry over from run to run through the
 * directory. Counted and Copies then read the directory back without going through CopyFolder.
 */
#include "search/copy_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/testing/tool_fixture.h"
#include "search/result_copies.h"

namespace gophertab::testing {
namespace {

// Over 2147483647, so it needs 64 bits.
constexpr int64_t kHourMicros = 3'600'000'000;

class CopyFolderTest : public ToolFixture {
 protected:
  CopyFolderTest() {
    dir_.MakeDirectory("results");
    environment_.SetWallClockMicros(100 * kHourMicros);
  }

  // One search's copy of bytes bytes, pruned after as the glue does: its
  // name, or "" when the run stopped.
  std::string Copy(int64_t bytes, int64_t budget = 64 * 1024) {
    std::string name;
    const int exit_code = RunInContext({}, [&](ToolContext& context) {
      CopyFolder copies(context, dir_.PathOf("results") + "/", budget);
      copies.BeginCopy();
      copies.Write(std::string(static_cast<size_t>(bytes), 'x'));
      // Stays the last assignment to name: a run stopped earlier leaves it empty.
      name = copies.FinishCopy(77, "T", "NAME", "w");
      // Pruning follows FinishCopy, so the copy just named is the newest one and PlanPrune spares
      // it even when it alone is over the budget.
      copies.PruneIfOverBudget();
    });
    EXPECT_EQ(0, exit_code) << terminal_.Transcript();
    return name;
  }

  // The bytes .COPIES counts for the copies.
  int64_t Counted() const {
    // The count is the second number of the second line: in "gophertab result copies 1\n5 8192 0
    // 0\n" the search for a blank starts at the line end, passes the 5 and gives 8192. A missing
    // file or one without a line end gives -1, which no expected count equals.
    const std::string state = dir_.ReadFile("results/.COPIES").value_or("");
    const size_t line = state.find('\n');
    if (line == std::string::npos) return -1;
    const size_t bytes = state.find(' ', line) + 1;
    return std::stoll(state.substr(bytes, state.find(' ', bytes) - bytes));
  }

  // The copies in the results directory, oldest first.
  std::vector<std::string> Copies() const {
    std::vector<std::string> copies;
    // Nothing is sorted here: oldest first rests on List giving the names in byte order, where the
    // fixed-width sequence puts earlier copies first.
    for (const std::string& name : dir_.List("results")) {
      if (IsResultCopyName(name)) copies.push_back(name);
    }
    return copies;
  }
};

TEST_F(CopyFolderTest, ACopyIsNamedWhenWholeWithTheNextSequence) {
  // This umask would cut a file created as 0644 down to 0600, so the mode check below shows that a
  // copy's mode does not depend on it.
  const mode_t saved_umask = ::umask(077);
  const std::string first = Copy(10);
  ::umask(saved_umask);
  EXPECT_EQ(ResultCopyName(1, 77, "T", "NAME", "w"), first);
  EXPECT_EQ(std::string(10, 'x'), dir_.ReadFile("results/" + first));
  struct stat st;
  ASSERT_EQ(0, ::stat(dir_.PathOf("results/" + first).c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 07777);
  // A clock stepped back changes nothing of the order.
  environment_.SetWallClockMicros(99 * kHourMicros);
  EXPECT_EQ(ResultCopyName(2, 77, "T", "NAME", "w"), Copy(10));
  EXPECT_EQ("", terminal_.Transcript());
}

TEST_F(CopyFolderTest, TheCopiesStayWithinTheBudgetOldestRemovedFirst) {
  std::vector<std::string> made;
  // 40 copies of 8 KiB are 320 KiB, five times the budget, so several prunes must happen on the
  // way.
  for (int i = 0; i < 40; ++i) made.push_back(Copy(8000));
  // 8 KiB each of a 64 KiB budget: never more than 8 at once, and the
  // newest are the ones kept.
  const std::vector<std::string> copies = Copies();
  ASSERT_LE(copies.size(), 8u);
  // A prune may go somewhat below the budget, but must not empty the directory.
  ASSERT_GE(copies.size(), 6u);
  EXPECT_EQ(made.back(), copies.back());
  // With n copies left the oldest must be the n-th from the end, made[32] when 8 are left: a newer
  // copy removed before an older one would break this.
  EXPECT_EQ(made[made.size() - copies.size()], copies.front());
  // The 64 KiB budget is less than one MiB and shows as 0. The clock stands still during the loop,
  // so the later prunes fall within the same minute and add no line.
  EXPECT_EQ(
      "result copies younger than an hour removed: the copies outgrew "
      "GOPHERTAB_RESULTS_MIB (0 MiB)\n",
      terminal_.Transcript())
      << "logged once within the minute";
}

TEST_F(CopyFolderTest, AnUpgradeGoesOnAfterTheCopiesOfEarlierReleases) {
  // An earlier release named copies by their time in microseconds.
  const std::string old_copy =
      ResultCopyName(0x5f1c2a3b4c5d6, 1, "T", "NAME", "x");
  dir_.WriteFile("results/" + old_copy, "old");
  // Without a .COPIES file the next number comes from the highest name found, here one more than
  // the old time.
  EXPECT_EQ(ResultCopyName(0x5f1c2a3b4c5d7, 77, "T", "NAME", "w"), Copy(1));
}

TEST_F(CopyFolderTest, TheCountOfAnEarlierReleaseIsReadOn) {
  // No copy stands beside this state, so 6 and 8192 can come from its numbers alone.
  dir_.WriteFile("results/.COPIES", "gophertab result copies 1\n5 8192 0 0\n");
  EXPECT_EQ(ResultCopyName(6, 77, "T", "NAME", "w"), Copy(1));
  // The one-byte copy counts as the 4096 bytes it takes on disk.
  EXPECT_EQ(8192 + 4096, Counted());
}

TEST_F(CopyFolderTest, APartialCopyLeftByAKilledGlueIsPrunedAfterAMinute) {
  dir_.WriteFile("results/.copy.AbCdEf.tmp", "half a listing");
  dir_.WriteFile("results/.copy.GhIjKl.tmp", "another's, being written");
  // UTIME_OMIT leaves the access time alone. The modification time is put 120 seconds before the
  // clock, past kPartialCopySeconds; the second file gets 10 seconds and must stay.
  struct timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT},
                              {.tv_sec = 100 * 3600 - 120, .tv_nsec = 0}};
  ASSERT_EQ(
      0, ::utimensat(AT_FDCWD, dir_.PathOf("results/.copy.AbCdEf.tmp").c_str(),
                     times, 0));
  times[1].tv_sec = 100 * 3600 - 10;
  ASSERT_EQ(
      0, ::utimensat(AT_FDCWD, dir_.PathOf("results/.copy.GhIjKl.tmp").c_str(),
                     times, 0));
  Copy(70 * 1024);  // Over the budget: a prune follows.
  const std::vector<std::string> left = dir_.List("results");
  EXPECT_EQ(left.end(),
            std::find(left.begin(), left.end(), ".copy.AbCdEf.tmp"));
  EXPECT_NE(left.end(),
            std::find(left.begin(), left.end(), ".copy.GhIjKl.tmp"));
}

TEST_F(CopyFolderTest, AStopBeforeTheCopyIsWholeLeavesNoFile) {
  const std::string first = Copy(10);
  EXPECT_EQ(4096, Counted());
  const int exit_code = RunInContext({}, [&](ToolContext& context) {
    // A budget of 1 MiB leaves room for the 200 KiB, so the counts below come from reserving and
    // not from a prune.
    CopyFolder copies(context, dir_.PathOf("results") + "/", 1 << 20);
    copies.BeginCopy();
    // One byte short of a step still fits in memory, so neither the file nor the count grows.
    copies.Write(std::string(kCopyReserveStep - 1, 'x'));
    EXPECT_EQ(4096, Counted()) << "nothing in its file yet";
    // Brings the total to exactly 204800 bytes, a whole number of 4096-byte blocks, so the
    // expected count needs no rounding.
    copies.Write(std::string(200 * 1024 - kCopyReserveStep + 1, 'x'));
    EXPECT_EQ(4096 + 200 * 1024, Counted()) << "what goes to its file";
    // Ends the run with no FinishCopy, while 200 KiB are still counted for the copy.
    StopTool(130);
  });
  EXPECT_EQ(130, exit_code);
  // A partial file left behind would be called .copy.RANDOM.tmp and match none of these names.
  for (const std::string& name : dir_.List("results")) {
    EXPECT_TRUE(name == first || name.starts_with(".COPIES") ||
                name == ".PRUNE.LCK")
        << name;
  }
  EXPECT_EQ(4096, Counted()) << "what was counted for it is taken back";
}

}  // namespace
}  // namespace gophertab::testing
