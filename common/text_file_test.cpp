/*
 * Tests TextFile and its existence check through RunTool, then the real file system's own promises
 * that they build on. A TextFile test runs its steps inside a tool function and afterwards checks
 * the exit code, the console transcript and what is left in the temporary directory. Failures are
 * injected by operation and part of the path, and an ADD_FAILURE after a step that must end the
 * tool catches one that returns. The PosixFileSystemTest cases use no tool context and look at
 * results and FileError directly.
 */
#include "common/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/testing/failing_file_system.h"
#include "common/testing/fake_terminal.h"
#include "common/testing/temp_dir.h"
#include "common/testing/tool_fixture.h"
#include "common/tool_runtime.h"

namespace gophertab {
namespace {

using testing::FailingFileSystem;
using testing::FakeTerminal;
using testing::FileOperation;
using testing::TempDir;

// Gives each test one ready context over the fixture's fakes. Tests that need a fresh transcript
// or their own set of failures build a separate context instead.
class TextFileTest : public testing::ToolFixture {
 protected:
  TextFileTest() : ToolFixture(/*console_is_terminal=*/true) {}

  int Run(const std::function<void(ToolContext&)>& tool) {
    return RunTool(context_, tool);
  }
  std::string Path(const char* name) { return dir_.PathOf(name); }

  // Reads the whole bound file through TextFile::Read, 3 bytes at a time.
  static std::string ReadAll(TextFile& file) {
    // The tiny buffer makes even short files take several Read calls, so the joins between reads
    // are tested too. The loop ends at the first read of 0 bytes.
    std::string bytes;
    char buf[3];
    while (size_t got = file.Read(buf, sizeof(buf))) bytes.append(buf, got);
    return bytes;
  }

  // The context is given pointers to members of the base class, which are built before it and
  // destroyed after it.
  ToolContext context_{{}, &files_, &environment_, &terminal_};
};

TEST_F(TextFileTest, TextFileExists) {
  dir_.WriteFile("cust.QSL", "\"NAME\",A20\r\n");
  dir_.MakeDirectory("folder.QSL");
  struct Case {
    std::string name;
    bool exists;
  };
  // The last case uses a regular file as if it were a directory, so the open fails for another
  // reason than a missing name. Of the failing names only the folder may produce a console line,
  // which the exact transcript below confirms.
  const Case cases[] = {
      {"", false},
      {Path("cust.QSL"), true},
      {Path("folder.QSL"), false},
      {Path("missing.QSL"), false},
      {Path("cust.QSL/x"), false},
  };
  EXPECT_EQ(0, Run([&](ToolContext& c) {
              for (const Case& test : cases) {
                TextFile file(&c);
                EXPECT_EQ(test.exists, TextFileExists(file, test.name))
                    << test.name;
                // Holds on both paths: a successful open is closed again before the answer, and a
                // failed one leaves no reader. The name stays bound either way.
                EXPECT_FALSE(file.IsOpen()) << test.name;
                EXPECT_EQ(test.name, file.Name());
              }
            }));
  EXPECT_EQ(Path("folder.QSL") + " is not a regular file\n",
            terminal_.Transcript());
}

TEST_F(TextFileTest, FailedCloseInTextFileExistsIsRuntimeFailure) {
  // The open succeeds here and only the close fails, so the file does exist; the tool must still
  // end rather than answer true or false.
  dir_.WriteFile("cust.QED", "1\r\n");
  files_.Fail({.operation = FileOperation::kCloseReading,
               .path_part = "cust.QED",
               .reason = "Input/output error"});
  EXPECT_EQ(kRuntimeFailureExitCode, Run([&](ToolContext& c) {
              TextFile file(&c);
              (void)TextFileExists(file, Path("cust.QED"));
              ADD_FAILURE() << "went on after a failed close";
            }));
  EXPECT_EQ("runtime error: cannot close " + Path("cust.QED") +
                ": Input/output error\n",
            terminal_.Transcript());
}

TEST_F(TextFileTest, ReadsWholeFileAcrossTheBuffer) {
  std::string bytes;
  // A period of 251 does not divide a power-of-two buffer size: byte 65536 holds 25, not 0. A
  // block that was skipped or read twice would therefore shift the pattern and show up in the
  // comparison.
  for (int i = 0; i < 100'000; ++i) bytes.push_back(static_cast<char>(i % 251));
  dir_.WriteFile("big.QED", bytes);
  EXPECT_EQ(0, Run([&](ToolContext& c) {
              TextFile file(&c);
              file.Assign(Path("big.QED"));
              file.OpenForReading();
              EXPECT_EQ(bytes, ReadAll(file));
              // Asking for nothing at the end of the file is not an error, even with a null
              // buffer.
              EXPECT_EQ(0u, file.Read(nullptr, 0));
              file.Close();
            }));
}

// The size is taken when the file is opened, through a link to it as well,
// so a menu line shows the size of the file whose first line it read. A
// file shorter than the reader's buffer tells its size by its first read,
// a longer one by a stat: the sizes around the buffer's 64 KiB check both.
TEST_F(TextFileTest, SizeIsTheSizeWhenOpened) {
  dir_.WriteFile("a.txt", "12345");
  ASSERT_EQ(0, ::symlink("a.txt", Path("link").c_str()));
  EXPECT_EQ(0, Run([&](ToolContext& c) {
              TextFile file(&c);
              file.Assign(Path("link"));
              file.OpenForReading();
              // The file grows from 5 to 7 bytes while it is open, so a size looked up at the time
              // of the call would not give 5.
              dir_.WriteFile("a.txt", "1234567");
              EXPECT_EQ(5, file.Size());
              file.Close();
              // 65535, 65536 and 65537 lie just below, at and just above 64 KiB; 0 is the file
              // whose first read already finds the end.
              for (size_t size : {0, 1, 65535, 65536, 65537, 200000}) {
                std::string bytes(size, 'x');
                // A different last byte reveals a tail that was lost or taken from elsewhere. An
                // empty string has no last byte to set.
                if (size > 0) bytes.back() = 'y';
                dir_.WriteFile("sized.txt", bytes);
                file.Assign(Path("sized.txt"));
                file.OpenForReading();
                EXPECT_EQ(static_cast<int64_t>(size), file.Size());
                EXPECT_EQ(bytes, ReadAll(file)) << size;
                file.Close();
              }
            }));
}

// A reader that took a read error for the end would let the import delete
// a data file whose records it never read.
TEST_F(TextFileTest, ReadErrorIsRuntimeFailureNotTheEnd) {
  dir_.WriteFile("cust.QED", "1,\"a\"\r\n2,\"b\"\r\n");
  // The first read passes and the second fails, so the error arrives after some data was
  // delivered, where it could most easily be mistaken for the end.
  files_.Fail({.operation = FileOperation::kRead,
               .path_part = "cust.QED",
               .nth = 2,
               .reason = "Input/output error"});
  EXPECT_EQ(kRuntimeFailureExitCode, Run([&](ToolContext& c) {
              TextFile file(&c);
              file.Assign(Path("cust.QED"));
              file.OpenForReading();
              (void)ReadAll(file);
              ADD_FAILURE() << "read error taken for the end of the file";
            }));
  EXPECT_EQ("runtime error: cannot read " + Path("cust.QED") +
                ": Input/output error\n",
            terminal_.Transcript());
}

TEST_F(TextFileTest, OpenAndRemoveFailuresAreRuntimeFailures) {
  struct Case {
    const char* what;
    std::function<void(TextFile&)> step;
    const char* line;
  };
  // In each line {} stands for the path of "missing", filled in below because the temporary
  // directory is known only at run time.
  const Case cases[] = {
      {"open", [](TextFile& f) { f.OpenForReading(); },
       "runtime error: cannot open {}: No such file or directory\n"},
      {"remove", [](TextFile& f) { f.Remove(); },
       "runtime error: cannot remove {}: No such file or directory\n"},
      {"create in a missing folder",
       [](TextFile& f) {
         // The parent of the new name does not exist, so even the temporary file beside it cannot
         // be made. The message must name the bound file, not the temporary one.
         f.Assign(f.Name() + "/x");
         f.CreateReplacing();
       },
       "runtime error: cannot create {}/x: No such file or directory\n"},
  };
  for (const Case& test : cases) {
    // A new terminal for each case keeps its transcript to that case's single line.
    FakeTerminal terminal;
    ToolContext context({}, &files_, &environment_, &terminal);
    EXPECT_EQ(kRuntimeFailureExitCode, RunTool(context,
                                               [&](ToolContext& c) {
                                                 TextFile file(&c);
                                                 file.Assign(Path("missing"));
                                                 test.step(file);
                                               }))
        << test.what;
    std::string line = test.line;
    line.replace(line.find("{}"), 2, Path("missing"));
    EXPECT_EQ(line, terminal.Transcript()) << test.what;
  }
}

TEST_F(TextFileTest, NewFileHasMode0644BeforeTheUmask) {
  // With the mask at 0 the requested mode shows unchanged. Under a common mask of 022, a wrong
  // 0666 would also come out as 0644 and pass. The mask belongs to the whole process, so it is put
  // back right after the run.
  mode_t old_mask = ::umask(0);
  EXPECT_EQ(0, Run([&](ToolContext& c) {
              TextFile file(&c);
              file.Assign(Path("new.TXT"));
              file.CreateReplacing();
              file.Close();
              file.Assign(Path("replaced.TXT"));
              file.CreateReplacing();
              file.Close();
            }));
  ::umask(old_mask);
  for (const char* name : {"new.TXT", "replaced.TXT"}) {
    struct stat st;
    ASSERT_EQ(0, ::stat(Path(name).c_str(), &st));
    // The mask 07777 drops the file type bits, leaving the permissions with the set-id and sticky
    // bits.
    EXPECT_EQ(0644u, st.st_mode & 07777) << name;
  }
}

TEST_F(TextFileTest, CreateReplacingPutsTheFileInPlaceAtClose) {
  for (TextFile::Replacement replacement :
       {TextFile::Replacement::kKept, TextFile::Replacement::kDisposable}) {
    // Written again for each kind of replacement, so that the second round also starts from the
    // old content.
    dir_.WriteFile("RESULTS.TXT", "old\r\n");
    EXPECT_EQ(0, Run([&](ToolContext& c) {
                TextFile file(&c);
                file.Assign(Path("RESULTS.TXT"));
                file.CreateReplacing(replacement);
                file.Write("new\r\n");
                // Until Close, the new text exists only in the temporary file.
                EXPECT_EQ("old\r\n", dir_.ReadFile("RESULTS.TXT"));
                file.Close();
              }));
    EXPECT_EQ("new\r\n", dir_.ReadFile("RESULTS.TXT"));
    // The exact listing shows that no temporary file stays behind, whichever way the file was put
    // in place.
    EXPECT_EQ(std::vector<std::string>{"RESULTS.TXT"}, dir_.List());
  }
}

TEST_F(TextFileTest, CreateReplacingKeepsTheOldFileWhenWritingFails) {
  struct Case {
    FileOperation operation;
    const char* line;
  };
  // A failed write and a failed close give the same message, since a close may be the first to
  // report that data did not fit. Only the rename is told apart, as "replace".
  const Case cases[] = {
      {FileOperation::kWrite, "runtime error: cannot write {}: No space"},
      {FileOperation::kCloseWriting,
       "runtime error: cannot write {}: No space"},
      {FileOperation::kRename, "runtime error: cannot replace {}: No space"},
  };
  for (const Case& test : cases) {
    dir_.WriteFile("RESULTS.TXT", "old\r\n");
    // A file system for each case keeps the failure set for one case from reaching the next.
    FailingFileSystem files;
    // The temporary name contains the bound file's name, so this path part matches operations on
    // the temporary file as well.
    files.Fail({.operation = test.operation,
                .path_part = "RESULTS.TXT",
                .nth = 1,
                .reason = "No space"});
    FakeTerminal terminal;
    ToolContext context({}, &files, &environment_, &terminal);
    EXPECT_EQ(kRuntimeFailureExitCode, RunTool(context, [&](ToolContext& c) {
                TextFile file(&c);
                file.Assign(Path("RESULTS.TXT"));
                file.CreateReplacing();
                file.Write("new\r\n");
                file.Close();
              }));
    std::string line = test.line;
    line.replace(line.find("{}"), 2, Path("RESULTS.TXT"));
    EXPECT_EQ(line + "\n", terminal.Transcript());
    // By now the TextFile has been destroyed, so both checks see the directory after its cleanup.
    EXPECT_EQ("old\r\n", dir_.ReadFile("RESULTS.TXT"));
    EXPECT_EQ(std::vector<std::string>{"RESULTS.TXT"}, dir_.List());
  }
}

TEST_F(TextFileTest, FailedSyncOrModeIsARuntimeFailureNamingTheFile) {
  struct Case {
    FileOperation operation;
    const char* line;
  };
  // The run reaches these in another order: the mode, then the file's sync, then the directory's.
  // Both syncs share one message, so the text does not tell which of them failed.
  const Case cases[] = {
      {FileOperation::kSync, "runtime error: cannot sync {}: I/O error"},
      {FileOperation::kSyncDirectory,
       "runtime error: cannot sync {}: I/O error"},
      {FileOperation::kSetMode,
       "runtime error: cannot set the mode of {}: I/O error"},
  };
  for (const Case& test : cases) {
    FailingFileSystem files;
    files.Fail({.operation = test.operation,
                .path_part = "cust.QSL",
                .nth = 1,
                .reason = "I/O error"});
    FakeTerminal terminal;
    ToolContext context({}, &files, &environment_, &terminal);
    // Only the exit code and message are checked, because the files left differ: a failed
    // directory sync comes after the rename, while the other two failures come before it.
    EXPECT_EQ(kRuntimeFailureExitCode, RunTool(context, [&](ToolContext& c) {
                TextFile file(&c);
                file.Assign(Path("cust.QSL"));
                file.CreateReplacing();
                file.SetMode(0644);
                file.CloseDurably();
              }));
    std::string line = test.line;
    line.replace(line.find("{}"), 2, Path("cust.QSL"));
    EXPECT_EQ(line + "\n", terminal.Transcript());
  }
}

TEST_F(TextFileTest, FailedStampIsARuntimeFailure) {
  dir_.WriteFile("cust.QED", "\"a\"\r\n");
  FailingFileSystem files;
  // No reason is given, so the text expected below is the one that FailingFileSystem supplies by
  // itself.
  files.Fail({.operation = FileOperation::kStat, .path_part = "cust.QED"});
  FakeTerminal terminal;
  ToolContext context({}, &files, &environment_, &terminal);
  EXPECT_EQ(kRuntimeFailureExitCode, RunTool(context, [&](ToolContext& c) {
              TextFile file(&c);
              file.Assign(Path("cust.QED"));
              file.OpenForReading();
              static_cast<void>(file.Stamp());
            }));
  EXPECT_EQ("runtime error: cannot stat " + Path("cust.QED") +
                ": Input/output error\n",
            terminal.Transcript());
}

TEST_F(TextFileTest, UnclosedReplacementIsRemoved) {
  dir_.WriteFile("cust.QED", "old\r\n");
  EXPECT_EQ(3, Run([&](ToolContext& c) {
              TextFile file(&c);
              file.Assign(Path("cust.QED"));
              file.CreateReplacing();
              file.Write("half of the new");
              // Leaves the tool with the file still open for writing. The exit code is the 3 given
              // here, and the TextFile's destructor does the cleaning up on the way out.
              StopTool(3);
            }));
  EXPECT_EQ("old\r\n", dir_.ReadFile("cust.QED"));
  EXPECT_EQ(std::vector<std::string>{"cust.QED"}, dir_.List());
}

TEST_F(TextFileTest, ReplacementInTheCurrentDirectory) {
  std::string saved;
  FileError err;
  // The current directory is shared by the whole process, so it is saved first and restored before
  // the results are checked.
  ASSERT_TRUE(files_.CurrentDirectory(&saved, &err));
  ASSERT_TRUE(files_.ChangeDirectory(dir_.Path(), &err));
  EXPECT_EQ(0, Run([&](ToolContext& c) {
              TextFile file(&c);
              // A name without any directory part: the temporary file and the directory it goes in
              // have to be worked out from the bare name.
              file.Assign("plain.QSL");
              file.CreateReplacing();
              file.Write("x");
              file.Close();
            }));
  ASSERT_TRUE(files_.ChangeDirectory(saved, &err));
  EXPECT_EQ("x", dir_.ReadFile("plain.QSL"));
  EXPECT_EQ(std::vector<std::string>{"plain.QSL"}, dir_.List());
}

// The file kinds that the directory walk and the menu builder rely on.
TEST(PosixFileSystemTest, ListDirectoryKinds) {
  TempDir dir;
  dir.WriteFile("b.txt", "12345");
  dir.WriteFile(".hidden", "");
  dir.WriteFile("locked.txt", "ab");
  // Write permission is taken from a file here and from a directory below. The expected listing
  // marks only the directory read-only.
  ASSERT_EQ(0, ::chmod(dir.PathOf("locked.txt").c_str(), 0444));
  dir.MakeDirectory("Sub");
  dir.MakeDirectory("ro");
  ASSERT_EQ(0, ::chmod(dir.PathOf("ro").c_str(), 0555));
  // The link targets are relative, so they are resolved inside the temporary directory itself.
  ASSERT_EQ(0, ::symlink("Sub", dir.PathOf("link-to-dir").c_str()));
  ASSERT_EQ(0, ::symlink("b.txt", dir.PathOf("link-to-file").c_str()));
  ASSERT_EQ(0, ::symlink("nowhere", dir.PathOf("dangling").c_str()));
  ASSERT_EQ(0, ::mkfifo(dir.PathOf("fifo").c_str(), 0644));

  std::vector<DirectoryEntry> entries;
  FileError err;
  ASSERT_TRUE(PosixFileSystem()->ListDirectory(dir.Path(), &entries, &err))
      << err.text;
  // One string for the whole listing checks the names, their order and the flags together, so an
  // extra entry or an unexpected flag fails as well.
  std::string listing;
  for (const DirectoryEntry& e : entries) {
    listing += e.name + ":";
    if (e.is_directory) listing += " dir";
    if (e.is_regular) listing += " file";
    if (e.hidden) listing += " hidden";
    if (e.read_only) listing += " read-only";
    if (e.system) listing += " system";
    listing += "\n";
  }
  // The order is by byte value, with "." before capitals and capitals before small letters. A link
  // to a file counts as a file, but a link to a directory is not marked as a directory, so code
  // that descends by that flag does not go through links.
  EXPECT_EQ(
      ".hidden: file hidden\n"
      "Sub: dir\n"
      "b.txt: file\n"
      "dangling: system\n"
      "fifo: system\n"
      "link-to-dir: system\n"
      "link-to-file: file\n"
      "locked.txt: file\n"
      "ro: dir read-only\n",
      listing);
}

TEST(PosixFileSystemTest, FailuresCarryTheirKindAndTheSystemsReason) {
  TempDir dir;
  dir.MakeDirectory("folder");
  dir.WriteFile("file", "x");
  FileSystem* files = PosixFileSystem();
  FileError err;
  // A directory is there but is not readable as a file, so the kind is kOther and not kMissing.
  EXPECT_EQ(nullptr, files->OpenForReading(dir.PathOf("folder"), &err));
  EXPECT_EQ(FileErrorKind::kOther, err.kind);
  EXPECT_EQ("Is a directory", err.text);
  std::vector<DirectoryEntry> entries;
  EXPECT_FALSE(files->ListDirectory(dir.PathOf("none"), &entries, &err));
  EXPECT_EQ(FileErrorKind::kMissing, err.kind);
  EXPECT_EQ("No such file or directory", err.text);
  EXPECT_FALSE(files->ChangeDirectory(dir.PathOf("none"), &err));
  EXPECT_EQ(FileErrorKind::kMissing, err.kind);
  EXPECT_EQ("No such file or directory", err.text);
  // A path that runs through a regular file cannot name anything, so it counts as missing although
  // the system's reason differs.
  EXPECT_FALSE(files->RemoveFile(dir.PathOf("file/x"), &err));
  EXPECT_EQ(FileErrorKind::kMissing, err.kind);  // ENOTDIR.
  EXPECT_EQ("Not a directory", err.text);
  // Both names exist; a file cannot be renamed over a directory.
  EXPECT_FALSE(files->Rename(dir.PathOf("file"), dir.PathOf("folder"), &err));
  EXPECT_EQ(FileErrorKind::kOther, err.kind);
  EXPECT_EQ("Is a directory", err.text);
}

TEST(PosixFileSystemTest, RefusedAccessIsNotPermitted) {
  // Refused to everyone, root included: EPERM, or EACCES for want of
  // write access to /proc.
  if (::access("/proc/version", F_OK) != 0) GTEST_SKIP() << "no /proc";
  FileError err;
  EXPECT_FALSE(PosixFileSystem()->RemoveFile("/proc/version", &err));
  // Both system errors must map to this one kind, which lets callers test the kind without knowing
  // which of the two texts they got.
  EXPECT_EQ(FileErrorKind::kNotPermitted, err.kind);
  EXPECT_TRUE(err.text == "Operation not permitted" ||
              err.text == "Permission denied")
      << err.text;
}

// Only a regular file is exchanged and removed; a link is replaced, never
// followed, and a directory is never taken for the old file.
TEST(PosixFileSystemTest, ReplaceDisposableReplacesAsRenameDoes) {
  TempDir dir;
  FileSystem* files = PosixFileSystem();
  FileError err;
  dir.WriteFile("target", "kept");
  ASSERT_EQ(0,
            symlink(dir.PathOf("target").c_str(), dir.PathOf("link").c_str()));
  dir.MakeDirectory("folder");
  dir.WriteFile("file", "old");
  // The three targets are a free name, an existing file and a symbolic link. The content written
  // each time names its target, so a result left over from an earlier round cannot pass.
  for (const char* to : {"missing", "file", "link"}) {
    SCOPED_TRACE(to);
    dir.WriteFile("new", std::string("new ") + to);
    ASSERT_TRUE(
        files->ReplaceDisposable(dir.PathOf("new"), dir.PathOf(to), &err))
        << err.text;
    EXPECT_EQ(std::string("new ") + to, dir.ReadFile(to));
    // The source name must be gone; for a missing file ReadFile gives nullopt, which is distinct
    // from an empty file.
    EXPECT_EQ(std::nullopt, dir.ReadFile("new"));
  }
  // Writing through the link would have changed this file.
  EXPECT_EQ("kept", dir.ReadFile("target"));
  struct stat st;
  // It has to be lstat: stat would follow a link still standing there and report the regular file
  // behind it.
  ASSERT_EQ(0, lstat(dir.PathOf("link").c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  dir.WriteFile("new", "new");
  EXPECT_FALSE(
      files->ReplaceDisposable(dir.PathOf("new"), dir.PathOf("folder"), &err));
  EXPECT_EQ("Is a directory", err.text);
  // After a refusal the new file keeps its name and content, so removing it is left to the caller,
  // as TextFile's destructor does.
  EXPECT_EQ("new", dir.ReadFile("new"));
}

TEST(PosixFileSystemTest, LockExclusiveCreatesTheLockFileReadableByAll) {
  TempDir dir;
  FileError err;
  // A mask of 077 would cut 0644 down to 0600, so the mode expected below cannot come from
  // creation under this mask alone. The mask is restored before the first assertion, which might
  // leave the test early.
  const mode_t old_mask = ::umask(077);
  std::unique_ptr<FileLock> lock =
      PosixFileSystem()->LockExclusive(dir.PathOf("lock"), &err);
  ::umask(old_mask);
  ASSERT_NE(nullptr, lock) << err.text;
  struct stat st;
  ASSERT_EQ(0, ::stat(dir.PathOf("lock").c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 07777);
  // The first lock is let go before the same file is locked again, so the two do not contend.
  lock.reset();
  // An existing lock file that may only be read still locks.
  ASSERT_EQ(0, ::chmod(dir.PathOf("lock").c_str(), 0444));
  EXPECT_NE(nullptr, PosixFileSystem()->LockExclusive(dir.PathOf("lock"), &err))
      << err.text;
}

// Whatever stands under a name is neither followed, opened nor waited on:
// a FIFO is refused at once, a link where no link is wanted is refused,
// and a new file never takes a name already there.
TEST(PosixFileSystemTest, PlantedNamesAreNotFollowedOrWaitedOn) {
  TempDir dir;
  dir.WriteFile("victim", "kept");
  ASSERT_EQ(0, ::mkfifo(dir.PathOf("fifo").c_str(), 0644));
  ASSERT_EQ(0, ::symlink("victim", dir.PathOf("link").c_str()));
  FileSystem* files = PosixFileSystem();
  FileError err;
  // Nothing writes to the FIFO, so an ordinary blocking open for reading would hang the test here
  // instead of failing.
  EXPECT_EQ(nullptr, files->OpenForReading(dir.PathOf("fifo"), &err));
  EXPECT_EQ(kNotRegularFileReason, err.text);
  EXPECT_EQ(nullptr, files->OpenForComparing(dir.PathOf("fifo"), &err));
  EXPECT_EQ(nullptr, files->OpenForComparing(dir.PathOf("link"), &err));
  // Reading does follow a link to a regular file. Only comparing and locking refuse the same link.
  EXPECT_NE(nullptr, files->OpenForReading(dir.PathOf("link"), &err));
  EXPECT_EQ(nullptr, files->LockExclusive(dir.PathOf("fifo"), &err));
  EXPECT_EQ(nullptr, files->LockExclusive(dir.PathOf("link"), &err));

  std::set<std::string> names;
  // The created files are not removed between rounds, so each new name is chosen beside those
  // already there. With insert, a repeated name shows as false in second.
  for (int i = 0; i < 20; ++i) {
    std::string created;
    std::unique_ptr<WritableFile> file =
        files->CreateUnique(dir.PathOf("out"), 0644, &created, &err);
    ASSERT_NE(nullptr, file) << err.text;
    // For the name "out" the file is called ".out.", something of its own, and ".tmp": the leading
    // dot hides it, and it lies in the same directory as the final name.
    EXPECT_TRUE(created.starts_with(dir.PathOf(".out."))) << created;
    EXPECT_TRUE(created.ends_with(".tmp")) << created;
    EXPECT_TRUE(names.insert(created).second) << created;
    ASSERT_TRUE(file->Close(&err)) << err.text;
  }
  EXPECT_EQ("kept", dir.ReadFile("victim"));
  // CreateUnique only makes the temporary file; the name it was asked for stays free until a
  // rename.
  EXPECT_EQ(std::nullopt, dir.ReadFile("out"));
}

}  // namespace
}  // namespace gophertab
