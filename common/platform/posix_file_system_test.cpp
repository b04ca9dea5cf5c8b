#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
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

// A search that pruned the copies after answering kept the visitor waiting:
// standard input was the same socket, so the connection stayed open until
// the glue ended.
TEST(PosixFileSystemTest, ClosedStandardOutputEndsTheConnectionItShares) {
  int connection[2];
  int closed[2];
  int release[2];
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, connection));
  ASSERT_EQ(0, ::pipe(closed));
  ASSERT_EQ(0, ::pipe(release));
  const pid_t child = ::fork();
  ASSERT_LE(0, child);
  if (child == 0) {
    // As inetd hands a connection over: one socket on 0 and 1.
    ::dup2(connection[1], STDIN_FILENO);
    ::dup2(connection[1], STDOUT_FILENO);
    ::close(connection[0]);
    ::close(connection[1]);
    FileError err;
    std::unique_ptr<WritableFile> out = PosixStandardOutput();
    const bool done = out->Write("answer", &err) && out->Close(&err);
    char byte = done ? 'y' : 'n';
    (void)!::write(closed[1], &byte, 1);
    (void)!::read(release[0], &byte, 1);  // Still running, as a pruner.
    ::_exit(0);
  }
  ::close(connection[1]);
  char byte = 0;
  ASSERT_EQ(1, ::read(closed[0], &byte, 1));
  EXPECT_EQ('y', byte);
  ::fcntl(connection[0], F_SETFL, O_NONBLOCK);
  std::string received;
  char buffer[64];
  ssize_t got = 0;
  while ((got = ::read(connection[0], buffer, sizeof buffer)) > 0) {
    received.append(buffer, static_cast<size_t>(got));
  }
  EXPECT_EQ("answer", received);
  EXPECT_EQ(0, got) << "the connection is still open";
  (void)!::write(release[1], "r", 1);
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  for (const int fd :
       {connection[0], closed[0], closed[1], release[0], release[1]}) {
    ::close(fd);
  }
}

}  // namespace
}  // namespace gophertab
