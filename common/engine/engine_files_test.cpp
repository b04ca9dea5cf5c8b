// The engine's own file work goes through the file system it is given, so
// that a failing one fails it: the results a tool sees when a table file
// cannot be checked, made, renamed or removed.

#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/engine/engine_test_util.h"
#include "common/testing/failing_file_system.h"
#include "gtest/gtest.h"

namespace gophertab {
namespace {

using testing::FailingFileSystem;
using testing::FileFailure;
using testing::FileOperation;

// Puts files_ between the engine and the disk for the length of a test, so a test can make one
// chosen file operation fail and read the result the engine gives.
class EngineFilesTest : public engine_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetEngineFileSystem(&files_);
  }
  void TearDown() override {
    // files_ dies with the fixture, so the engine must let go of it here.
    SetEngineFileSystem(nullptr);
    EngineTest::TearDown();
  }

  EngineResult Create(const std::string& name) {
    const std::vector<std::string> names = {"NAME"}, types = {"A10"};
    return CreateTable(Path(name), 1, names, types);
  }
  // Expects the check itself to succeed, so that a disk error shows as a failure and is not
  // mistaken for a missing table.
  bool Exists(const std::string& name) {
    bool exists = false;
    EXPECT_EQ(kSuccess, TableExists(Path(name), &exists));
    return exists;
  }

  FailingFileSystem files_;
};

// The log is compared whole, so the order counts: the table file goes before its side files. The
// existence checks leave no entry in it.
TEST_F(EngineFilesTest, MakesAndRemovesTableFilesThroughTheFileSystem) {
  ASSERT_EQ(kSuccess, Create("t"));
  EXPECT_TRUE(Exists("t"));
  ASSERT_EQ(kSuccess, RemoveTable(Path("t")));
  EXPECT_FALSE(Exists("t"));
  // The side files SQLite made go as well.
  EXPECT_EQ((std::vector<std::string>{
                "create " + Path("t.DB"), "remove " + Path("t.DB"),
                "remove " + Path("t.DB-wal"), "remove " + Path("t.DB-shm")}),
            files_.Log());
  EXPECT_EQ(kTableNotFound, RemoveTable(Path("t")));
}

TEST_F(EngineFilesTest, ACheckThatCannotBeMadeIsADiskError) {
  ASSERT_EQ(kSuccess, Create("t"));
  files_.Fail({.operation = FileOperation::kStat, .path_part = "t.DB"});
  // Starts as true to show that a failed check still writes false.
  bool exists = true;
  EXPECT_EQ(kDiskError, TableExists(Path("t"), &exists));
  EXPECT_FALSE(exists);
  // A file system that answers "missing" is believed.
  files_.Fail({.operation = FileOperation::kStat,
               .path_part = "t.DB",
               .reason = "No such file or directory",
               .kind = FileErrorKind::kMissing});
  EXPECT_EQ(kSuccess, TableExists(Path("t"), &exists));
  EXPECT_FALSE(exists);
  // Each failure set is used up by one operation, so this check reaches the real file, which was
  // there all along.
  EXPECT_TRUE(Exists("t"));
}

TEST_F(EngineFilesTest, AFailedCreationLeavesNoTable) {
  files_.Fail({.operation = FileOperation::kCreate, .path_part = "t.DB"});
  EXPECT_EQ(kDiskError, Create("t"));
  EXPECT_FALSE(Exists("t"));
  // A file found at the name is never taken over.
  files_.Fail({.operation = FileOperation::kCreate,
               .path_part = "u.DB",
               .reason = "File exists",
               .kind = FileErrorKind::kExists});
  EXPECT_EQ(kTableExists, Create("u"));
  // No failure is set here: a real file stands in the way, and its content must survive.
  dir_.WriteFile("v.DB", "not a table");
  EXPECT_EQ(kTableExists, Create("v"));
  EXPECT_EQ("not a table", dir_.ReadFile("v.DB"));
  // Neither failed creation left a file behind.
  EXPECT_EQ((std::vector<std::string>{"v.DB"}), dir_.List());
}

TEST_F(EngineFilesTest, AFailedRemovalKeepsTheTable) {
  ASSERT_EQ(kSuccess, Create("t"));
  files_.Fail({.operation = FileOperation::kRemove, .path_part = "t.DB"});
  EXPECT_EQ(kDiskError, RemoveTable(Path("t")));
  EXPECT_TRUE(Exists("t"));
  TableHandle table = 0;
  // Opening shows the table is still usable, beyond its name being there.
  EXPECT_EQ(kSuccess, OpenTable(Path("t"), &table, 0, true));
  EXPECT_EQ(kSuccess, CloseTable(table));
  files_.Fail({.operation = FileOperation::kRemove,
               .path_part = "t.DB",
               .reason = "No such file or directory",
               .kind = FileErrorKind::kMissing});
  // The kind the file system reports decides the result, though t.DB does exist.
  EXPECT_EQ(kTableNotFound, RemoveTable(Path("t")));
}

TEST_F(EngineFilesTest, AFailedRenameKeepsTheTableUnderItsName) {
  ASSERT_EQ(kSuccess, Create("t"));
  files_.Fail({.operation = FileOperation::kRename, .path_part = "t.DB\n"});
  EXPECT_EQ(kDiskError, RenameTable(Path("t"), Path("u")));
  EXPECT_TRUE(Exists("t"));
  EXPECT_FALSE(Exists("u"));
  files_.Fail({.operation = FileOperation::kRename,
               .path_part = "t.DB\n",
               .reason = "File exists",
               .kind = FileErrorKind::kExists});
  // kExists becomes kTableExists, where the failure above without a kind gave kDiskError.
  EXPECT_EQ(kTableExists, RenameTable(Path("t"), Path("u")));
  EXPECT_TRUE(Exists("t"));
  // Both failures are spent, so the same call now goes through.
  EXPECT_EQ(kSuccess, RenameTable(Path("t"), Path("u")));
  EXPECT_FALSE(Exists("t"));
  EXPECT_TRUE(Exists("u"));
}

}  // namespace
}  // namespace gophertab
