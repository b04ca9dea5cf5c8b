#include "search/result_copies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gophertab {
namespace {

TEST(ResultCopyNameTest, SequenceProcessTableFieldAndAHashOfTheWords) {
  const std::string name =
      ResultCopyName(0x5f1c2a3b4c5d6, 4242, "PEOPLE", "NAME", "van Dijk");
  EXPECT_EQ("0005f1c2a3b4c5d6-00001092-PEOPLE-NAME-", name.substr(0, 38));
  EXPECT_EQ(38u + 16 + 4, name.size());
  EXPECT_TRUE(name.ends_with(".TXT"));
  EXPECT_TRUE(IsResultCopyName(name));
  EXPECT_EQ(0x5f1c2a3b4c5d6u, ResultCopySequence(name));
  // Words of any bytes give a name of safe characters; other words, another.
  const std::string odd = ResultCopyName(1, 1, "T", "F", "../\t\r\n$(x)\xff");
  EXPECT_TRUE(IsResultCopyName(odd));
  EXPECT_NE(ResultCopyName(1, 1, "T", "F", "a"),
            ResultCopyName(1, 1, "T", "F", "b"));
  EXPECT_FALSE(IsResultCopyName(".COPIES"));
  EXPECT_FALSE(IsResultCopyName("." + name));
}

TEST(NotListedLineTest, CountsTheRecordsLeftOut) {
  EXPECT_EQ("and 1 more record not listed (a listing holds at most 4 MiB)",
            NotListedLine(1));
  EXPECT_EQ(
      "and 250000 more records not listed (a listing holds at most "
      "4 MiB)",
      NotListedLine(250000));
}

// Files as {name, disk bytes, modified seconds}; the clock stands at 10000.
std::string Plan(std::vector<OwnFileFacts> files, int64_t target) {
  const PrunePlan plan = PlanPrune(std::move(files), target, 10'000);
  std::string text;
  for (const std::string& name : plan.remove) text += name.substr(0, 4) + " ";
  return text + "removed " + std::to_string(plan.removed_bytes) + " kept " +
         std::to_string(plan.kept_bytes) + " young " +
         std::to_string(plan.young_removed) + " last " +
         std::to_string(plan.last_sequence);
}

TEST(PlanPruneTest, OldestSequenceFirstDownToTheTargetWhateverTheClock) {
  const std::string a = ResultCopyName(1, 7, "T", "F", "a");
  const std::string b = ResultCopyName(2, 7, "T", "F", "a");
  const std::string c = ResultCopyName(3, 7, "T", "F", "a");
  // b and c were made after the clock was stepped back an hour: still b
  // and c are the newest, and a goes first.
  const std::vector<OwnFileFacts> files = {
      {c, 4096, 5000}, {"README", 9999, 0}, {a, 8192, 9000}, {b, 4096, 5000}};
  EXPECT_EQ("0000 removed 8192 kept 8192 young 1 last 3", Plan(files, 8192));
  // The newest copy stays, however small the target.
  EXPECT_EQ("0000 0000 removed 12288 kept 4096 young 1 last 3", Plan(files, 0));
  EXPECT_EQ("removed 0 kept 16384 young 0 last 3", Plan(files, 16384));
}

TEST(PlanPruneTest, PartialFilesGoOnceOlderThanAMinute) {
  const std::vector<OwnFileFacts> files = {
      {".copy.abcdef.tmp", 4096, 10'000 - 61},
      {".copy.ghijkl.tmp", 4096, 10'000 - 30},
      {".COPIES.mnopqr.tmp", 4096, 0},
      {".COPIES", 4096, 0},
      {".COPIES.LCK", 0, 0}};
  const PrunePlan plan = PlanPrune(files, 1 << 30, 10'000);
  EXPECT_EQ(
      std::vector<std::string>({".copy.abcdef.tmp", ".COPIES.mnopqr.tmp"}),
      plan.remove);
  EXPECT_EQ(0, plan.removed_bytes);
  // A partial copy counts at least as its glue counted it, of which a step
  // may still wait in the file's buffer.
  EXPECT_EQ(4096 + kCopyReserveStep, plan.kept_bytes);
  EXPECT_EQ(4096 + kCopyReserveStep, plan.old_partial_bytes);
}

TEST(PlanPruneTest, CopiesBeingWrittenCountAgainstTheTarget) {
  const std::string a = ResultCopyName(1, 7, "T", "F", "a");
  const std::string b = ResultCopyName(2, 7, "T", "F", "a");
  const std::vector<OwnFileFacts> files = {
      {a, 8192, 9000},
      {b, 8192, 9000},
      {".copy.abcdef.tmp", kCopyReserveStep + 1, 10'000 - 5}};
  const int64_t partial = 2 * kCopyReserveStep + 1;
  EXPECT_EQ(
      "removed 0 kept " + std::to_string(16384 + partial) + " young 0 last 2",
      Plan(files, 16384 + partial));
  EXPECT_EQ("0000 removed 8192 kept " + std::to_string(8192 + partial) +
                " young 1 last 2",
            Plan(files, 16384));
}

}  // namespace
}  // namespace gophertab
