// The files at and beside a table as Seekwell, Tabdump and Tabfill meet
// them: a table reached through a symbolic link is the table it names; a
// rollback journal beside a table (left by another program, or hot for an
// older copy of the file) is never rolled into it; a table that cannot be
// opened for a reason other than its contents is refused with the tools'
// own lines plus one console line naming the file and the reason.

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/testing/temp_dir.h"
#include "common/testing/test_tables.h"
#include "gtest/gtest.h"
#include "tests/process_harness.h"
#include "tests/reliability_support.h"

namespace gophertab::testing {
namespace {

constexpr char kJournalLine[] =
    "PEOPLE.DB-journal beside the table: it is not ours; move it away if the "
    "table is sound\n";

// Runs SQL on a file with SQLite's defaults, as another program would.
void RunSql(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(file.c_str(), &db));
  char* error = nullptr;
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error))
      << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

std::string Lines(int from, int to) {
  std::string data;
  for (int i = from; i < to; ++i) {
    data +=
        "\"n" + std::to_string(100000 + i) + "\"," + std::to_string(i) + "\r\n";
  }
  return data;
}

class TableFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error_text;
    ASSERT_TRUE(LoadEngine(&error_text)) << error_text;
    MakeTable(dir_.PathOf("PEOPLE"), {{"NAME", "A20"}, {"AMOUNT", "N"}}, 1);
    StoreRecords(dir_.PathOf("PEOPLE"), {{"Jones", "2"}, {"Smith", "1"}});
  }

  // A copy of the tool in dir: Seekwell writes its results beside its
  // program file, and nobody can run a copy there wherever the build tree
  // lies.
  std::string CopyIn(const std::string& dir, const std::string& tool) {
    const std::string copy = dir + "/" + tool;
    std::filesystem::copy_file(ProgramPath(tool), copy,
                               std::filesystem::copy_options::skip_existing);
    // A build made with umask 077 left the copy 0700: the user nobody
    // could not run it.
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec |
                                           std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
    return copy;
  }

  ProcessResult Run(const std::string& program,
                    const std::vector<std::string>& args,
                    const std::string& dir,
                    std::vector<std::string> wrapper = {},
                    bool as_nobody = false) {
    return RunBounded(program, args,
                      {.working_directory = dir,
                       .as_nobody = as_nobody,
                       .wrapper = std::move(wrapper)});
  }

  // What a run of each tool on PEOPLE in dir shows when the table is
  // refused: Seekwell's report in RESULTS.TXT, Tabdump's and Tabfill's
  // lines and codes; then the console line that says why, if any.
  void ExpectRefused(const std::string& tool, const ProcessResult& run,
                     const std::string& dir, const std::string& why) {
    if (tool == "Seekwell") {
      EXPECT_EQ(0, run.exit_code) << run.err;
      EXPECT_TRUE(ReadText(dir + "/RESULTS.TXT")
                      .ends_with("\r\nPEOPLE is not a table\r\n"));
    } else if (tool == "Tabdump") {
      EXPECT_EQ(1, run.exit_code) << run.err;
      EXPECT_NE(std::string::npos, run.err.find("PEOPLE ist keine Tabelle\n"))
          << run.err;
      EXPECT_FALSE(PathExists(dir + "/PEOPLE.QED"));
    } else {
      EXPECT_EQ(4, run.exit_code) << run.err;
      EXPECT_NE(std::string::npos, run.err.find(" PDOX:")) << run.err;
      EXPECT_TRUE(PathExists(dir + "/PEOPLE.QED"));
    }
    EXPECT_NE(std::string::npos, run.err.find(why)) << run.err;
  }

  // Runs tool on PEOPLE in dir (Tabfill with a data file of one line).
  ProcessResult RunTool(const std::string& tool, const std::string& dir,
                        std::vector<std::string> wrapper = {},
                        bool as_nobody = false) {
    const std::string program =
        tool == "Seekwell" || as_nobody ? CopyIn(dir, tool) : ProgramPath(tool);
    if (tool == "Seekwell") {
      return Run(program, {"PEOPLE", "NAME", "Smith"}, dir, std::move(wrapper),
                 as_nobody);
    }
    std::filesystem::remove(dir + "/PEOPLE.QED");
    std::filesystem::remove(dir + "/PEOPLE.QSL");
    if (tool == "Tabfill") WriteText(dir + "/PEOPLE.QED", "\"Young\",3\r\n");
    return Run(program, {"PEOPLE"}, dir, std::move(wrapper), as_nobody);
  }

  static std::string ReadText(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return "(none)";
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
      text.append(buffer, n);
    }
    std::fclose(file);
    return text;
  }
  static void WriteText(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(text.size(), std::fwrite(text.data(), 1, text.size(), file));
    ASSERT_EQ(0, std::fclose(file));
  }

  ServedModes served_modes_;
  TempDir dir_;
};

// Regression: "ro/PEOPLE.DB -> ../PEOPLE.DB" was refused as no table by
// every tool (Seekwell "PEOPLE is not a table", Tabdump "PEOPLE ist keine
// Tabelle").
TEST_F(TableFilesTest, ATableReachedThroughALinkIsTheTableItNames) {
  dir_.MakeDirectory("ro");
  const std::string ro = dir_.PathOf("ro");
  std::filesystem::create_symlink("../PEOPLE.DB", ro + "/PEOPLE.DB");

  const ProcessResult search = RunTool("Seekwell", ro);
  EXPECT_EQ(0, search.exit_code) << search.err;
  EXPECT_NE(std::string::npos,
            ReadText(ro + "/RESULTS.TXT").find(": Smith\r\n"))
      << ReadText(ro + "/RESULTS.TXT");

  const ProcessResult fill = RunTool("Tabfill", ro);
  EXPECT_EQ(0, fill.exit_code) << fill.err;
  EXPECT_FALSE(PathExists(ro + "/PEOPLE.QED"));

  const ProcessResult dump = RunTool("Tabdump", ro);
  EXPECT_EQ(0, dump.exit_code) << dump.err;
  EXPECT_EQ("\"Jones\",2\r\n\"Smith\",1\r\n\"Young\",3\r\n",
            ReadText(ro + "/PEOPLE.QED"));

  // The records went into the table the link names, and SQLite's side
  // files lie beside it, none beside the link.
  EXPECT_EQ((std::vector<std::string>{"Jones|2", "Smith|1", "Young|3"}),
            StoredRecords(dir_.PathOf("PEOPLE")));
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    EXPECT_FALSE(PathExists(ro + "/PEOPLE.DB" + suffix)) << suffix;
  }
  EXPECT_TRUE(PathExists(dir_.PathOf("PEOPLE.DB-wal")));
  struct stat st;
  ASSERT_EQ(0, ::lstat((ro + "/PEOPLE.DB").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Regression: a rollback journal hot for an older copy of the table (a
// restore, a copy taken while it was written) was rolled into the table by
// the first Seekwell, Tabdump or Tabfill: the records stored since the
// copy were gone, or the table was left "database disk image is
// malformed".
TEST_F(TableFilesTest, AStaleRollbackJournalIsNeverRolledIntoTheTable) {
  const std::string table_file = dir_.PathOf("PEOPLE.DB");
  const std::string copy = dir_.PathOf("COPY.DB");
  std::filesystem::copy_file(table_file, copy);
  // Records stored since the copy was taken.
  WriteText(dir_.PathOf("PEOPLE.QED"), Lines(0, 3000));
  ASSERT_EQ(0, Run(ProgramPath("Tabfill"), {"PEOPLE"}, dir_.Path()).exit_code);
  // The copy written in a rollback journal mode, caught in the middle of a
  // transaction: its journal is hot, and it is planted beside the table.
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(copy.c_str(), &db));
  ASSERT_EQ(SQLITE_OK,
            sqlite3_exec(db,
                         "PRAGMA journal_mode=DELETE; PRAGMA cache_size=1;"
                         "BEGIN; WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL"
                         " SELECT i + 1 FROM c WHERE i < 2000) INSERT INTO"
                         " records SELECT printf('x%05d', i), 1.0 FROM c;",
                         nullptr, nullptr, nullptr));
  std::filesystem::copy_file(copy + "-journal", table_file + "-journal");
  sqlite3_close(db);  // Rolls the copy back.
  const std::string journal = ReadText(table_file + "-journal");
  ASSERT_GT(journal.size(), 512u);
  const std::string table_bytes = ReadText(table_file);

  for (const char* tool : {"Seekwell", "Tabdump", "Tabfill"}) {
    SCOPED_TRACE(tool);
    const ProcessResult run = RunTool(tool, dir_.Path());
    ExpectRefused(tool, run, dir_.Path(), kJournalLine);
    // Compared, not shown: the files are binary.
    EXPECT_TRUE(table_bytes == ReadText(table_file)) << "the table changed";
    EXPECT_TRUE(journal == ReadText(table_file + "-journal"))
        << "the journal changed";
  }
  // Moved away, as the line says, the table is whole.
  std::filesystem::rename(table_file + "-journal", dir_.PathOf("journal"));
  EXPECT_EQ("ok", IntegrityCheck(table_file));
  EXPECT_EQ(3002u, StoredRecords(dir_.PathOf("PEOPLE")).size());
}

// A journal left at a new table's name (by a table removed by hand, say)
// would meet the table that Tabform makes there: Tabform makes none, and
// says why.
// Regression: the table was made beside the journal, which its first
// reader then rolled into it.
TEST_F(TableFilesTest, TabformMakesNoTableBesideAJournal) {
  WriteText(dir_.PathOf("NEW.QSL"), "\"NAME\",\"C\",20,0\r\n");
  WriteText(dir_.PathOf("NEW.DB-journal"), "left behind");
  const ProcessResult run = Run(ProgramPath("Tabform"), {"NEW"}, dir_.Path());
  EXPECT_EQ(3, run.exit_code) << run.out;
  EXPECT_NE(std::string::npos,
            run.out.find(" PDOX:  12 file is not a table\nNEW.DB-journal "
                         "beside the table: it is not ours; move it away if "
                         "the table is sound\n"))
      << run.out;
  EXPECT_FALSE(PathExists(dir_.PathOf("NEW.DB")));
  EXPECT_EQ("left behind", ReadText(dir_.PathOf("NEW.DB-journal")));
}

// Making a table and importing into it never makes a rollback journal,
// not even for a moment (strace sees every file opened).
TEST_F(TableFilesTest, TheToolsNeverMakeARollbackJournal) {
  const std::string strace = "/usr/bin/strace";
  if (!PathExists(strace) ||
      RunProcess(strace, {"-o", "/dev/null", "true"}).exit_code != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  WriteText(dir_.PathOf("NEW.QSL"),
            "\"NAME\",\"C\",20,0\r\n\"N\",\"N\",8,0\r\n");
  WriteText(dir_.PathOf("NEW.QED"), Lines(0, 20000));
  for (const char* tool : {"Tabform", "Tabfill"}) {
    SCOPED_TRACE(tool);
    const std::string trace = dir_.PathOf(std::string(tool) + ".trace");
    const ProcessResult run = Run(strace,
                                  {"-f", "-e", "trace=open,openat,creat", "-o",
                                   trace, ProgramPath(tool), "NEW"},
                                  dir_.Path());
    // Its closing line, not its exit code: under the sanitizers, the leak
    // check fails in a traced program after the tool has ended.
    EXPECT_NE(std::string::npos,
              (run.out + run.err).find("Terminated successfully\n"))
        << run.out << run.err;
    const std::string opened = ReadText(trace);
    EXPECT_NE(std::string::npos, opened.find("NEW.DB")) << opened;
    EXPECT_EQ(std::string::npos, opened.find("-journal")) << opened;
  }
}

// A table file in a rollback journal mode (switched so by hand) is not a
// table of the engine: its writers would make a journal beside it.
TEST_F(TableFilesTest, ATableInARollbackJournalModeIsRefused) {
  RunSql(dir_.PathOf("PEOPLE.DB"), "PRAGMA journal_mode=DELETE");
  const std::string table_bytes = ReadText(dir_.PathOf("PEOPLE.DB"));
  for (const char* tool : {"Seekwell", "Tabdump", "Tabfill"}) {
    SCOPED_TRACE(tool);
    ExpectRefused(tool, RunTool(tool, dir_.Path()), dir_.Path(), "");
    EXPECT_TRUE(table_bytes == ReadText(dir_.PathOf("PEOPLE.DB")))
        << "the table changed";
    EXPECT_FALSE(PathExists(dir_.PathOf("PEOPLE.DB-journal")));
  }
}

// Regression: a table that could not be read (an I/O error, too many open
// files, no permission) was reported only as not a table. Here every read
// of a file at a position fails, as SQLite reads.
TEST_F(TableFilesTest, AnOpenThatFailsOutsideTheContentsNamesItsReason) {
  struct Failure {
    std::string reason;
    std::vector<std::string> wrapper;
  };
  std::vector<Failure> failures;
  if (HaveFiuRun()) {
#ifndef RELIABILITY_SANITIZED
    failures.push_back(
        {"Input/output error",
         {"fiu-run", "-x", "-c", "enable name=posix/io/rw/pread,failinfo=5"}});
#endif
  }
  for (const Failure& failure : failures) {
    for (const char* tool : {"Seekwell", "Tabdump", "Tabfill"}) {
      SCOPED_TRACE(std::string(tool) + ": " + failure.reason);
      const ProcessResult run = RunTool(tool, dir_.Path(), failure.wrapper);
      ExpectRefused(tool, run, dir_.Path(),
                    "cannot open PEOPLE.DB: " + failure.reason + "\n");
    }
  }
  EXPECT_EQ((std::vector<std::string>{"Jones|2", "Smith|1"}),
            StoredRecords(dir_.PathOf("PEOPLE")));
}

// Regression (as above): with too many files open, the table was "not a
// table". Every limit on open files, from the least a tool loads with up:
// where the table is refused, a line names the reason.
TEST_F(TableFilesTest, WhateverTheLimitOnOpenFilesTheReasonIsNamed) {
  for (const char* tool : {"Seekwell", "Tabdump", "Tabfill"}) {
    int refused = 0;
    for (int limit = 3; limit <= 16; ++limit) {
      SCOPED_TRACE(std::string(tool) + ", limit " + std::to_string(limit));
      std::filesystem::remove(dir_.PathOf("RESULTS.TXT"));
      const std::string nofile = std::to_string(limit);
      const ProcessResult run = RunTool(
          tool, dir_.Path(), {"prlimit", "--nofile=" + nofile + ":" + nofile});
      // Below the least, the program itself cannot be loaded.
      if (run.exit_code == 127) continue;
      const bool table_refused =
          std::string(tool) == "Seekwell"
              ? ReadText(dir_.PathOf("RESULTS.TXT"))
                    .ends_with("PEOPLE is not a table\r\n")
              : run.err.find(" PDOX:  ") != std::string::npos ||
                    run.err.find("ist keine Tabelle") != std::string::npos;
      if (table_refused) {
        ++refused;
        ExpectRefused(tool, run, dir_.Path(),
                      "cannot open PEOPLE.DB: Too many open files\n");
      }
    }
    EXPECT_GT(refused, 0) << tool;
  }
  EXPECT_EQ((std::vector<std::string>{"Jones|2", "Smith|1", "Young|3"}),
            StoredRecords(dir_.PathOf("PEOPLE")));
}

// A table the user may not read: as nobody when the test runs as root,
// else with the table's permissions taken away.
TEST_F(TableFilesTest, ATableTheUserMayNotReadNamesThePermission) {
  const std::string table_file = dir_.PathOf("PEOPLE.DB");
  const bool as_nobody = RunningAsRoot();
  if (as_nobody) {
    // Everyone may work in the directory; only the table is root's own.
    ASSERT_EQ(0, ::chmod(dir_.Path().c_str(), 0777));
    ASSERT_EQ(0, ::chmod(table_file.c_str(), 0600));
    for (const char* suffix : {"-wal", "-shm"}) {
      ASSERT_EQ(0, ::chmod((table_file + suffix).c_str(), 0666));
    }
  } else {
    ASSERT_EQ(0, ::chmod(table_file.c_str(), 0));
  }
  for (const char* tool : {"Seekwell", "Tabdump", "Tabfill"}) {
    SCOPED_TRACE(tool);
    ExpectRefused(tool, RunTool(tool, dir_.Path(), {}, as_nobody), dir_.Path(),
                  "cannot open PEOPLE.DB: Permission denied\n");
  }
  ASSERT_EQ(0, ::chmod(table_file.c_str(), 0644));
}

}  // namespace
}  // namespace gophertab::testing
