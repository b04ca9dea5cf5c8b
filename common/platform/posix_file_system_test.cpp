#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "common/platform/file_system.h"
#include "common/testing/temp_dir.h"
#include "gtest/gtest.h"

namespace gophertab {
namespace {

// A second Tabfill that only checked the data file was there, at the moment
// the first asked for its lease, made the first keep the file as "held open".
TEST(PosixFileSystemTest, WriteLeaseWaitsForAProgramThatOnlyLooks) {
  testing::TempDir dir;
  const std::string path = dir.PathOf("T.QED");
  dir.WriteFile("T.QED", "Adams\n");
  const int looker = ::open(path.c_str(), O_RDONLY);
  ASSERT_LE(0, looker);
  std::thread closer([looker] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(looker);
  });
  bool held_open = true;
  FileError err;
  std::unique_ptr<FileLease> lease =
      PosixFileSystem()->TakeWriteLease(path, &held_open, &err);
  closer.join();
  EXPECT_FALSE(held_open) << err.text;
  EXPECT_NE(nullptr, lease) << err.text;
}

TEST(PosixFileSystemTest, WriteLeaseIsRefusedWhileAWriterHoldsTheFile) {
  testing::TempDir dir;
  const std::string path = dir.PathOf("T.QED");
  dir.WriteFile("T.QED", "Adams\n");
  const int writer = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_LE(0, writer);
  bool held_open = false;
  FileError err;
  EXPECT_EQ(nullptr, PosixFileSystem()->TakeWriteLease(path, &held_open, &err));
  EXPECT_TRUE(held_open);
  ::close(writer);
}

}  // namespace
}  // namespace gophertab
