/*
 * Checks what a table shows to other handles and processes while changes are saved at once or
 * gathered, and what is left after a normal exit or a kill. The last argument of OpenTable and
 * Open picks the mode: true saves each change as it is made, false holds changes back until
 * SaveTable, ExitEngine or CloseTable. Children write or read in a process of their own and report
 * by exit code or pipe, while the parent compares listings in table order. A table the parent
 * opens before a fork is closed again first, so the child works on a handle it opened itself.
 */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/engine/engine.h"
#include "common/engine/engine_test_util.h"
#include "common/testing/test_tables.h"
#include "gtest/gtest.h"

namespace gophertab::engine_test {
namespace {

TEST_F(EngineTest, RecordsPersistAcrossProcesses) {
  MakeTable("t", {{"Name", "A10"}, {"Day", "D"}}, 1);
  // Each step returns its own code, so a result other than 0 tells which one failed: 1 the open, 2
  // the append.
  EXPECT_EQ(0, RunChild([this] {
              TableHandle table = 0;
              if (OpenTable(Path("t"), &table, 0, true) != kSuccess) return 1;
              if (Append(table, {"child", "727587"}) != kSuccess) return 2;
              return 0;  // Not even closed: every change is saved at once.
            }));
  EXPECT_EQ("child,727587;", Listing(Open("t")));
}

TEST_F(EngineTest, GatheredChangesAreSavedByExitEngine) {
  MakeTable("t", {{"Name", "A10"}}, 1);
  EXPECT_EQ(0, RunChild([this] {
              TableHandle table = 0;
              if (OpenTable(Path("t"), &table, 0, false) != kSuccess) return 1;
              // Appended out of key order; the listing comes back sorted by Name.
              for (const char* name : {"c", "a", "b"}) {
                if (Append(table, {name}) != kSuccess) return 2;
              }
              // Nothing closes or saves the table before this, so ExitEngine alone has to write
              // the gathered changes.
              return ExitEngine() == kSuccess ? 0 : 3;
            }));
  EXPECT_EQ("a;b;c;", Listing(Open("t")));
}

TEST_F(EngineTest, KilledBeforeSaveLosesOnlyUnsavedChanges) {
  MakeTable("t", {{"Name", "A10"}, {"Fill", "A255"}}, 1);
  // A child ended by a signal is reported as 128 plus the signal number, 137 for SIGKILL. A result
  // from 1 to 6 means that a step failed or the kill did not take effect.
  EXPECT_EQ(
      128 + SIGKILL, RunChild([this] {
        TableHandle table = 0;
        if (OpenTable(Path("t"), &table, 0, false) != kSuccess) return 1;
        if (Append(table, {"saved", "x"}) != kSuccess) return 2;
        // Commits the first record; the appends after it form a new gathered batch that must
        // vanish with the process.
        if (SaveTable(table) != kSuccess) return 3;
        RecordHandle record = 0;
        if (OpenRecordBuffer(table, &record) != kSuccess) return 4;
        for (int i = 0; i < 20000; ++i) {
          if (PutValues(table, record, {Numbered("n", i), ""}) != kSuccess ||
              AppendRecord(table, record) != kSuccess) {
            return 5;
          }
        }
        // SIGKILL cannot be caught, so no exit handler or destructor gets a chance to save the
        // gathered records.
        kill(getpid(), SIGKILL);
        return 6;
      }));
  EXPECT_EQ("ok", testing::IntegrityCheck(Path("t.DB")));
  TableHandle table = Open("t", false);
  EXPECT_EQ("saved,x;", Listing(table));
  // The table must take new changes after the kill, not just be readable.
  EXPECT_EQ(kSuccess, Append(table, {"more", ""}));
  EXPECT_EQ(kSuccess, CloseTable(table));
  EXPECT_EQ("more,_;saved,x;", Listing(Open("t")));
}

TEST_F(EngineTest, SaveTableCommitsAndGoesOnGathering) {
  MakeTable("t", {{"Name", "A10"}}, 1);
  TableHandle writer = Open("t", false);
  ASSERT_EQ(kSuccess, Append(writer, {"a"}));
  ASSERT_EQ(kSuccess, Append(writer, {"b"}));
  EXPECT_EQ(kSuccess, SaveTable(writer));
  ASSERT_EQ(kSuccess, Append(writer, {"c"}));
  TableHandle reader = Open("t");
  EXPECT_EQ("a;b;", Listing(reader));
  EXPECT_EQ(kSuccess, SaveTable(writer));
  // Needs a fresh handle, because reader goes on showing the table as of its own opening.
  EXPECT_EQ("a;b;c;", Listing(Open("t")));
  EXPECT_EQ(kSuccess, SaveTable(reader));  // Nothing gathered there.
}

// A reader answers from the state the table had when it opened, until it
// writes itself.
TEST_F(EngineTest, AReaderKeepsItsSnapshotUntilItWrites) {
  MakeTable("t", {{"Name", "A10"}}, 1);
  TableHandle reader = Open("t");
  EXPECT_EQ("", Listing(reader));
  TableHandle writer = Open("t");
  ASSERT_EQ(kSuccess, Append(writer, {"b"}));
  EXPECT_EQ("", Listing(reader));
  RecordHandle record = 0;
  ASSERT_EQ(kSuccess, OpenRecordBuffer(reader, &record));
  ASSERT_EQ(kSuccess, PutAlpha(record, 1, "b"));
  // Searches answer from the snapshot too: b is in the table by now, but not for this handle.
  EXPECT_EQ(kRecordNotFound, SearchField(reader, record, 1, kSearchFirst));
  // Writing brings the handle up to date: the listing then has its own a and the writer's b, while
  // the c appended later stays unseen.
  ASSERT_EQ(kSuccess, Append(reader, {"a"}));
  EXPECT_EQ("a;b;", Listing(reader));
  ASSERT_EQ(kSuccess, Append(writer, {"c"}));
  EXPECT_EQ("a;b;", Listing(reader));
}

// Two pipes: the child tells the parent when it is gathering, the parent
// tells the child when it has read.

TEST_F(EngineTest, ReadersSeeTheTableAsItWasDuringAGatheredImport) {
  MakeTable("t", {{"Name", "A10"}, {"Fill", "A255"}}, 1);
  {
    TableHandle table = Open("t");
    ASSERT_EQ(kSuccess, Append(table, {"before", ""}));
    ASSERT_EQ(kSuccess, CloseTable(table));
  }
  int gathering[2], done[2];
  ASSERT_EQ(0, pipe(gathering));
  ASSERT_EQ(0, pipe(done));
  pid_t pid = fork();
  if (pid == 0) {
    TableHandle table = 0;
    RecordHandle record = 0;
    bool ok = OpenTable(Path("t"), &table, 0, false) == kSuccess &&
              OpenRecordBuffer(table, &record) == kSuccess;
    // Enough to spill over the page cache into the table's files.
    for (int i = 0; ok && i < 400000; ++i) {
      ok = PutValues(table, record,
                     {Numbered("n", i), std::string(200, 'f')}) == kSuccess &&
           AppendRecord(table, record) == kSuccess;
    }
    char byte = ok ? 'y' : 'n';
    // Blocks until the parent has listed the table, so the changes stay gathered and unsaved all
    // that time.
    ok = write(gathering[1], &byte, 1) == 1 && read(done[0], &byte, 1) == 1;
    // _exit skips the exit handlers and test teardown inherited from the parent, so ExitEngine has
    // to be called here to save the import.
    _exit(ok && ExitEngine() == kSuccess ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(1, read(gathering[0], &byte, 1));
  EXPECT_EQ('y', byte);
  TableHandle table = Open("t");
  EXPECT_EQ("before,_;", Listing(table));
  ASSERT_EQ(kSuccess, CloseTable(table));
  ASSERT_EQ(1, write(done[1], &byte, 1));
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  TableHandle after = Open("t");
  RecordHandle record = 0;
  ASSERT_EQ(kSuccess, OpenRecordBuffer(after, &record));
  // The last name the child appended, so finding it shows that the import was saved to its end.
  ASSERT_EQ(kSuccess, PutAlpha(record, 1, "n399999"));
  EXPECT_EQ(kSuccess, SearchField(after, record, 1, kSearchFirst));
  for (int fd : {gathering[0], gathering[1], done[0], done[1]}) close(fd);
}

// The Gopher server runs searches as nobody, who may read the table but
// not write in its directory.

TEST_F(EngineTest, ReaderWithoutWritePermissionReadsDuringAnImport) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
  // Other users may enter and list the directory but not create files in it. The loop below lets
  // them read the files there, not write them.
  ASSERT_EQ(0, chmod(dir_.Path().c_str(), 0755));
  MakeTable("t", {{"Name", "A10"}}, 1);
  {
    TableHandle table = Open("t");
    ASSERT_EQ(kSuccess, Append(table, {"before"}));
    ASSERT_EQ(kSuccess, CloseTable(table));
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    ASSERT_EQ(0, chmod(entry.path().c_str(), 0644));
  }
  int start[2], answer[2];
  ASSERT_EQ(0, pipe(start));
  ASSERT_EQ(0, pipe(answer));
  auto read_as_nobody = [&] {
    char byte = 0;
    // The group goes first: once the user is no longer root, setgid would be refused.
    if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
    // One byte asks for one listing, whatever its value. The loop ends when the parent closes its
    // write end and read returns 0.
    while (read(start[0], &byte, 1) == 1) {
      TableHandle table = 0;
      EngineResult result = OpenTable(Path("t"), &table, 0, true);
      std::string listing =
          result == kSuccess ? Listing(table) : std::to_string(result);
      static_cast<void>(CloseTable(table));
      byte = listing == "before;" ? 'y' : 'n';
      if (write(answer[1], &byte, 1) != 1) return 11;
    }
    return 0;
  };
  pid_t pid = fork();
  if (pid == 0) {
    // While the child held its own copy of this write end, its read would never see the end of the
    // pipe and the loop would not finish.
    close(start[1]);
    close(answer[0]);
    _exit(read_as_nobody());
  }
  close(start[0]);
  // With this copy closed, a child that dies makes the parent's read return 0, so the test fails
  // instead of hanging.
  close(answer[1]);
  char byte = 'x';
  ASSERT_EQ(1, write(start[1], &byte, 1));
  ASSERT_EQ(1, read(answer[0], &byte, 1));
  EXPECT_EQ('y', byte) << "at rest";
  // Stays unsaved until the child is done, so the second listing happens while 1000 records are
  // gathered.
  TableHandle writer = Open("t", false);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(kSuccess, Append(writer, {Numbered("n", i)}));
  }
  ASSERT_EQ(1, write(start[1], &byte, 1));
  ASSERT_EQ(1, read(answer[0], &byte, 1));
  EXPECT_EQ('y', byte) << "during an import";
  // Ends the child's loop, so it has to come before waitpid, which would otherwise wait forever.
  close(start[1]);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(kSuccess, CloseTable(writer));
  close(answer[0]);
}

}  // namespace
}  // namespace gophertab::engine_test
