#include "search/seekwell_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "common/platform/file_system.h"
#include "common/testing/failing_file_system.h"
#include "common/testing/temp_dir.h"

namespace gophertab {
namespace {

using testing::FailingFileSystem;
using testing::FileFailure;
using testing::FileOperation;
using testing::TempDir;

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << path;
  return st;
}

void SetModified(const std::string& path, const struct timespec& time) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, time};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

class SeekwellCopyTest : public ::testing::Test {
 protected:
  SeekwellCopyTest() { dir_.WriteFile("installed", kProgram); }

  // Keeps the copy current through files; answers whether it was made anew.
  bool Keep(FailingFileSystem& files) {
    bool replaced = false;
    FileError err;
    EXPECT_TRUE(
        KeepSeekwellCopyCurrent(files, installed_, copy_, &replaced, &err))
        << err.text;
    return replaced;
  }

  // Whether the copy is found current with no byte of either file read:
  // the first read fails, which would fail the check or replace the copy.
  bool CurrentWithoutReading() {
    FailingFileSystem files;
    files.Fail({FileOperation::kRead, ""});
    bool replaced = false;
    FileError err;
    return KeepSeekwellCopyCurrent(files, installed_, copy_, &replaced,
                                   &err) &&
           !replaced;
  }

  static bool Created(const FailingFileSystem& files) {
    return std::any_of(files.Log().begin(), files.Log().end(),
                       [](const std::string& entry) {
                         return entry.starts_with("create ");
                       });
  }

  static constexpr char kProgram[] = "#!/bin/sh\necho 2\n";
  TempDir dir_;
  const std::string installed_ = dir_.PathOf("installed");
  const std::string copy_ = dir_.PathOf("copy");
};

TEST_F(SeekwellCopyTest, ACopyIsMadeWhereItDiffersStampedSoTheNextCheckReadsNothing) {
  const struct timespec program_time = StatOf(installed_).st_mtim;
  const struct timespec other_time = {program_time.tv_sec - 60, 0};
  struct Case {
    const char* what;
    const char* before;  // nullptr for no copy.
    bool replaced;
  } cases[] = {
      {"missing", nullptr, true},
      {"the same bytes", kProgram, false},
      {"other bytes of the same size", "#!/bin/sh\necho 1\n", true},
      {"a shorter program", "#!/bin/sh\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(copy_.c_str());
    ino_t before_inode = 0;
    if (c.before) {
      dir_.WriteFile("copy", c.before);
      SetModified(copy_, other_time);
      before_inode = StatOf(copy_).st_ino;
    }
    FailingFileSystem files;
    EXPECT_EQ(c.replaced, Keep(files));
    EXPECT_EQ(c.replaced, Created(files));
    EXPECT_EQ(kProgram, dir_.ReadFile("copy"));
    const struct stat after = StatOf(copy_);
    if (c.replaced) {
      EXPECT_EQ(0755u, after.st_mode & 07777);
    } else {
      EXPECT_EQ(before_inode, after.st_ino);
    }
    EXPECT_TRUE(SameTime(program_time, after.st_mtim));
    EXPECT_TRUE(CurrentWithoutReading());
  }
}

// As a package upgrade puts a rebuilt program in place: under a new name
// renamed over the old one, with the old one's size and time.
TEST_F(SeekwellCopyTest, AProgramPutInPlaceLaterIsCopiedEvenWithTheSameSizeAndTime) {
  FailingFileSystem files;
  ASSERT_TRUE(Keep(files));
  const struct timespec program_time = StatOf(installed_).st_mtim;

  const std::string rebuilt = dir_.PathOf("rebuilt");
  dir_.WriteFile("rebuilt", "#!/bin/sh\necho 3\n");
  // Set until its change time is past the copy's (file times have the
  // clock's coarse steps).
  do {
    SetModified(rebuilt, program_time);
  } while (!Later(StatOf(rebuilt).st_ctim, StatOf(copy_).st_ctim));
  ASSERT_EQ(0, ::rename(rebuilt.c_str(), installed_.c_str()));

  EXPECT_TRUE(Keep(files));
  EXPECT_EQ("#!/bin/sh\necho 3\n", dir_.ReadFile("copy"));
  EXPECT_TRUE(CurrentWithoutReading());
}

// Stamping a copy found the same is only a saving: where it fails (a copy
// of another owner), the copy is still current, compared again each time.
TEST_F(SeekwellCopyTest, ACopyThatCannotBeStampedIsComparedEachTime) {
  dir_.WriteFile("copy", kProgram);
  SetModified(copy_, {StatOf(installed_).st_mtim.tv_sec - 60, 0});
  FailingFileSystem files;
  files.Fail({FileOperation::kSetModified, "copy"});
  EXPECT_FALSE(Keep(files));
  EXPECT_FALSE(Created(files));
  EXPECT_FALSE(CurrentWithoutReading());
}

}  // namespace
}  // namespace gophertab
