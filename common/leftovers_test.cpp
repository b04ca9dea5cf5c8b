/*
 * Checks the matching of leftover names, and their removal from a real temporary directory. Names
 * are tried as fixed strings and as one that CreateUnique makes. The removal tests share a fixture
 * whose sweep sets a fake clock, so that files just made can count as old without waiting.
 */
#include "common/leftovers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/platform/file_system.h"
#include "common/testing/fake_environment.h"
#include "common/testing/temp_dir.h"
#include "gtest/gtest.h"

namespace gophertab {
namespace {

constexpr int64_t kDayMicros = 24LL * 60 * 60 * 1'000'000;

// The real clock, since the files' change times come from the system and the sweep's cutoff must
// be comparable with them.
int64_t RealNowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(LeftoversTest, NamesOfTheShapeOnly) {
  const LeftoverShape shape = UniqueFileShape("dir/T.QED");
  // Names of this shape have 7 + 4 + 3 = 14 characters, so the one ending in "-wal" fails on
  // length, and "09AF" on its capitals.
  const LeftoverShape hex{".T-new-", 4, kHexDigitChars, ".DB"};
  struct Case {
    const char* name;
    const LeftoverShape& shape;
    bool matches;
  } cases[] = {
      {".T.QED.aZ09bY18cX.tmp", shape, true},
      {".T.QED.aZ09bY18c.tmp", shape, false},    // One letter short.
      {".T.QED.aZ09bY18cXy.tmp", shape, false},  // One letter more.
      {".T.QED.aZ09b-18cX.tmp", shape, false},   // Not a letter.
      {".T.QED.aZ09bY18cX.tm", shape, false},
      {".t.QED.aZ09bY18cX.tmp", shape, false},  // Another table.
      {".T.QSL.aZ09bY18cX.tmp", shape, false},
      {"T.QED.aZ09bY18cX.tmp", shape, false},
      {".T-new-09af.DB", hex, true},
      {".T-new-09AF.DB", hex, false},
      {".T-new-09af.DB-wal", hex, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.matches, IsLeftoverName(c.name, c.shape)) << c.name;
  }
}

TEST(LeftoversTest, ShapeIsTheOneCreateUniqueMakes) {
  testing::TempDir dir;
  FileError err;
  std::string created;
  ASSERT_TRUE(PosixFileSystem()->CreateUnique(dir.PathOf("T.QED"), 0600,
                                              &created, &err))
      << err.text;
  // Skipping the directory and its slash leaves the bare name, which is all that a shape
  // describes.
  EXPECT_TRUE(IsLeftoverName(created.substr(dir.Path().size() + 1),
                             UniqueFileShape(dir.PathOf("T.QED"))))
      << created;
}

class RemoveOldLeftoversTest : public ::testing::Test {
 protected:
  void Sweep(int64_t now_micros) {
    environment_.SetWallClockMicros(now_micros);
    // The slash is needed because entry names are appended to the directory as they are.
    RemoveOldLeftovers(*PosixFileSystem(), environment_, dir_.Path() + "/",
                       {UniqueFileShape(dir_.PathOf("T.QED"))});
  }

  testing::TempDir dir_;
  testing::FakeEnvironment environment_;
};

TEST_F(RemoveOldLeftoversTest, RemovesOnlyOldRegularFilesOfTheShape) {
  dir_.WriteFile(".T.QED.aaaaaaaaaa.tmp", "leftover");
  dir_.WriteFile(".T.QED.aaaaaaaaa.tmp", "another shape");
  dir_.WriteFile("T.QED", "the data file");
  dir_.MakeDirectory(".T.QED.bbbbbbbbbb.tmp");
  // The target is a regular file, so a sweep that followed links would take this entry for one.
  ASSERT_EQ(0,
            ::symlink("T.QED", dir_.PathOf(".T.QED.cccccccccc.tmp").c_str()));
  ASSERT_EQ(0, ::mkfifo(dir_.PathOf(".T.QED.dddddddddd.tmp").c_str(), 0600));

  // Made now: not a day old, so it may be a running writer's.
  Sweep(RealNowMicros());
  EXPECT_TRUE(dir_.ReadFile(".T.QED.aaaaaaaaaa.tmp"));

  // The cutoff now lies a day after the files were made, so age no longer keeps any of them.
  Sweep(RealNowMicros() + 2 * kDayMicros);
  EXPECT_EQ((std::vector<std::string>{
                ".T.QED.aaaaaaaaa.tmp", ".T.QED.bbbbbbbbbb.tmp",
                ".T.QED.cccccccccc.tmp", ".T.QED.dddddddddd.tmp", "T.QED"}),
            dir_.List());
  EXPECT_EQ("the data file", dir_.ReadFile("T.QED"));
}

TEST_F(RemoveOldLeftoversTest, KeepsAFileOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  dir_.WriteFile(".T.QED.aaaaaaaaaa.tmp", "another user's");
  ASSERT_EQ(
      0, ::chown(dir_.PathOf(".T.QED.aaaaaaaaaa.tmp").c_str(), 65534, 65534));
  // The file is old enough to go and root could delete it: its owner is what keeps it.
  Sweep(RealNowMicros() + 2 * kDayMicros);
  EXPECT_TRUE(dir_.ReadFile(".T.QED.aaaaaaaaaa.tmp"));
}

}  // namespace
}  // namespace gophertab
