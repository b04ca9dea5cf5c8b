// Write failures of every tool: each file a tool writes made unwritable in
// turn (a directory standing at its name, the file size limit, a full
// tmpfs), and its console stream closed or on /dev/full.
// The tool must end with a non-zero exit code and one line naming the file
// and the reason, leave no half-written file under the final name, and lose
// nothing stored before.

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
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

// The lines of text that begin with prefix.
std::vector<std::string> LinesStartingWith(const std::string& text,
                                           const std::string& prefix) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.starts_with(prefix)) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A runtime failure: exit code 100 and exactly one "runtime error: " line,
// which names the file and the reason.
void ExpectRuntimeFailure(const ProcessResult& run, const std::string& file,
                          const std::string& reason) {
  EXPECT_EQ(100, run.exit_code) << run.err;
  const std::vector<std::string> lines =
      LinesStartingWith(run.err, "runtime error: ");
  ASSERT_EQ(1u, lines.size()) << run.err;
  EXPECT_NE(std::string::npos, lines[0].find(file)) << lines[0];
  EXPECT_NE(std::string::npos, lines[0].find(reason)) << lines[0];
}

class WriteFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error_text;
    ASSERT_TRUE(LoadEngine(&error_text)) << error_text;
  }

  // A copy of Seekwell in dir (it writes its result files beside itself).
  std::string CopySeekwell(const std::string& dir) {
    const std::string copy = dir + "/Seekwell";
    std::filesystem::copy_file(ProgramPath("Seekwell"), copy);
    return copy;
  }

  // The table PEOPLE (NAME A20 key, AMOUNT N) with two records, in dir.
  void MakePeople(const std::string& dir) {
    MakeTable(dir + "/PEOPLE", {{"NAME", "A20"}, {"AMOUNT", "N"}}, 1);
    StoreRecords(dir + "/PEOPLE", {{"Jones", "2"}, {"Smith", "1"}});
  }

  static ProcessOptions ToolOptions(const std::string& dir) {
    return {.working_directory = dir,
            .set_variables = {{"MYIP", "gopher.example.org"}}};
  }

  ProcessResult RunTool(const std::string& name,
                        const std::vector<std::string>& args,
                        const std::string& dir) {
    return RunProcess(ProgramPath(name), args, ToolOptions(dir));
  }

  ServedModes served_modes_;
  TempDir dir_;
};

// A directory standing at the name of a file that a tool creates.
TEST_F(WriteFailureTest, DirectoryAtTheNameOfAFileToBeWritten) {
  MakePeople(dir_.Path());
  const std::string seekwell = CopySeekwell(dir_.Path());
  for (const std::string file :
       {"RESULTS.PDX", "RESULTS.TXT", ".RESULTS.LCK"}) {
    SCOPED_TRACE(file);
    std::filesystem::remove(dir_.PathOf(file));
    dir_.MakeDirectory(file);
    ExpectRuntimeFailure(RunProcess(seekwell, {"PEOPLE", "NAME", "Smith"},
                                    {.working_directory = dir_.Path()}),
                         file, "directory");
    std::filesystem::remove(dir_.PathOf(file));
  }

  dir_.MakeDirectory("tree");
  dir_.WriteFile("tree/A.TXT", "Title\n");
  dir_.MakeDirectory("tree/00GOPHER.GOP");
  ExpectRuntimeFailure(
      RunTool("menumill", {dir_.PathOf("tree"), "*.TXT"}, dir_.Path()),
      "00GOPHER.GOP", "directory");

  MakeTable(dir_.PathOf("T"), {{"NAME", "A10"}}, 1);
  StoreRecords(dir_.PathOf("T"), {{"a"}});
  dir_.MakeDirectory("T.QED");
  ExpectRuntimeFailure(RunTool("Tabdump", {"T"}, dir_.Path()), "T.QED",
                       "directory");
  // The schema file, written before, is complete.
  EXPECT_EQ("\"NAME\",\"C\",10,0\r\n", dir_.ReadFile("T.QSL"));
  std::filesystem::remove(dir_.PathOf("T.QED"));
  std::filesystem::remove(dir_.PathOf("T.QSL"));
  dir_.MakeDirectory("T.QSL");
  ExpectRuntimeFailure(RunTool("Tabdump", {"T"}, dir_.Path()), "T.QSL",
                       "directory");
  EXPECT_FALSE(PathExists(dir_.PathOf("T.QED")));

  // Tabform takes anything at the table's name for an existing table.
  dir_.WriteFile("U.QSL", "\"NAME\",\"C\",10,0\r\n");
  dir_.MakeDirectory("U.DB");
  const ProcessResult tabform_u = RunTool("Tabform", {"U"}, dir_.Path());
  EXPECT_EQ(2, tabform_u.exit_code) << tabform_u.err;
  // The table's write-ahead log, which Tabform and Tabfill write.
  dir_.MakeDirectory("V.DB-wal");
  dir_.WriteFile("V.QSL", "\"NAME\",\"C\",10,0\r\n");
  const ProcessResult tabform_v = RunTool("Tabform", {"V"}, dir_.Path());
  EXPECT_EQ(3, tabform_v.exit_code) << tabform_v.err;
  EXPECT_FALSE(PathExists(dir_.PathOf("V.DB")));
  std::filesystem::remove(dir_.PathOf("T.DB-wal"));
  dir_.MakeDirectory("T.DB-wal");
  dir_.WriteFile("T.QED", "\"b\"\r\n");
  const ProcessResult tabfill = RunTool("Tabfill", {"T"}, dir_.Path());
  EXPECT_EQ(4, tabfill.exit_code) << tabfill.err;
  EXPECT_EQ("\"b\"\r\n", dir_.ReadFile("T.QED"));
  std::filesystem::remove(dir_.PathOf("T.DB-wal"));
  EXPECT_EQ("ok", IntegrityCheck(dir_.PathOf("T.DB")));
  EXPECT_EQ(std::vector<std::string>{"a"}, StoredRecords(dir_.PathOf("T")));
}

// Every file a tool writes grown past the file size limit (ulimit -f):
// the tool ends with a runtime failure (not killed by SIGXFSZ), its new
// file removed and the earlier file as it was; an import with its code for
// lines not stored.
// Regression: SIGXFSZ ended every writer with 153, no message, and left its
// temporary file behind.
TEST_F(WriteFailureTest, FileGrownPastTheSizeLimit) {
  constexpr long long kLimit = 64 * 1024;
  std::vector<std::vector<std::string>> records;
  // A search for "k" lists every record.
  for (int i = 0; i < 2000; ++i) {
    records.push_back({std::to_string(i), "k", std::string(150, 'r')});
  }
  MakeTable(dir_.PathOf("PEOPLE"),
            {{"ID", "N"}, {"NAME", "A20"}, {"REMARK", "A200"}}, 1);
  StoreRecords(dir_.PathOf("PEOPLE"), {records.front()});
  const std::string seekwell = CopySeekwell(dir_.Path());
  ASSERT_EQ(0, RunProcess(seekwell, {"PEOPLE", "NAME", "k"},
                          {.working_directory = dir_.Path()})
                   .exit_code);
  StoreRecords(dir_.PathOf("PEOPLE"), {records.begin() + 1, records.end()});
  const std::optional<std::string> earlier = dir_.ReadFile("RESULTS.TXT");
  ExpectRuntimeFailure(
      RunProcess(seekwell, {"PEOPLE", "NAME", "k"},
                 {.working_directory = dir_.Path(), .file_size_limit = kLimit}),
      "RESULTS.TXT", "File too large");
  EXPECT_EQ(earlier, dir_.ReadFile("RESULTS.TXT"));

  dir_.MakeDirectory("tree");
  for (int i = 0; i < 1000; ++i) {
    dir_.WriteFile("tree/F" + std::to_string(i) + ".TXT", "Title\n");
  }
  dir_.WriteFile("tree/00GOPHER.GOP", "earlier menu\r\n");
  ProcessOptions limited = ToolOptions(dir_.Path());
  limited.file_size_limit = kLimit;
  ExpectRuntimeFailure(RunProcess(ProgramPath("menumill"),
                                  {dir_.PathOf("tree"), "*.TXT"}, limited),
                       "00GOPHER.GOP", "File too large");
  EXPECT_EQ("earlier menu\r\n", dir_.ReadFile("tree/00GOPHER.GOP"));

  dir_.WriteFile("PEOPLE.QED", "earlier export\r\n");
  ExpectRuntimeFailure(RunProcess(ProgramPath("Tabdump"), {"PEOPLE"}, limited),
                       "PEOPLE.QED", "File too large");
  EXPECT_EQ("earlier export\r\n", dir_.ReadFile("PEOPLE.QED"));

  // An import that outgrows the limit stores nothing and keeps its data
  // file, as for any failed table write.
  std::string data;
  for (int i = 2000; i < 6000; ++i) {
    data += std::to_string(i) + ",\"k\",\"" + std::string(150, 'r') + "\"\r\n";
  }
  dir_.WriteFile("PEOPLE.QED", data);
  const ProcessResult tabfill =
      RunProcess(ProgramPath("Tabfill"), {"PEOPLE"}, limited);
  EXPECT_EQ(4, tabfill.exit_code) << tabfill.err;
  EXPECT_EQ(data, dir_.ReadFile("PEOPLE.QED"));
  EXPECT_EQ(records.size(), StoredRecords(dir_.PathOf("PEOPLE")).size());
  for (const std::string& dir : {dir_.Path(), dir_.PathOf("tree")}) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp"))
          << entry.path();
    }
  }
}

// The table's write-ahead log a link to /dev/full: a link there is never
// opened (a table that cannot be opened), so the import is not saved, and
// the data file stays. A log whose writes fail: FileGrownPastTheSizeLimit.
TEST_F(WriteFailureTest, TableLogOnDevFull) {
  MakeTable(dir_.PathOf("T"), {{"NAME", "A10"}}, 1);
  StoreRecords(dir_.PathOf("T"), {{"a"}, {"b"}});
  std::filesystem::remove(dir_.PathOf("T.DB-wal"));
  std::filesystem::create_symlink("/dev/full", dir_.PathOf("T.DB-wal"));
  dir_.WriteFile("T.QED", "\"c\"\r\n");
  const ProcessResult tabfill = RunTool("Tabfill", {"T"}, dir_.Path());
  EXPECT_EQ(4, tabfill.exit_code) << tabfill.err;
  EXPECT_NE(std::string::npos,
            tabfill.err.find(" PDOX:  12 file is not a table\n"))
      << tabfill.err;
  EXPECT_EQ("\"c\"\r\n", dir_.ReadFile("T.QED"));
  std::filesystem::remove(dir_.PathOf("T.DB-wal"));
  EXPECT_EQ("ok", IntegrityCheck(dir_.PathOf("T.DB")));
  EXPECT_EQ((std::vector<std::string>{"a", "b"}),
            StoredRecords(dir_.PathOf("T")));
}

// The console stream (standard output for Tabform, standard error for the
// others, which write there when there is no terminal) closed or on
// /dev/full: the tool's output went nowhere, so it does not end with 0.
// Regression: a closed console became a writable /dev/null; tools ended 0.
TEST_F(WriteFailureTest, ConsoleClosedOrFull) {
  MakePeople(dir_.Path());
  const std::string seekwell = CopySeekwell(dir_.Path());
  dir_.MakeDirectory("tree");
  dir_.WriteFile("tree/A.TXT", "Title\n");
  dir_.WriteFile("S.QSL", "\"NAME\",\"C\",10,0\r\n");
  struct Case {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    ProcessOptions options;
    bool console_is_stdout = false;
  };
  std::vector<Case> cases = {
      {"Seekwell",
       seekwell,
       {"PEOPLE", "NAME", "Smith"},
       {.working_directory = dir_.Path()}},
      {"menumill",
       ProgramPath("menumill"),
       {dir_.PathOf("tree"), "*.TXT"},
       ToolOptions(dir_.Path())},
      {"Tabform",
       ProgramPath("Tabform"),
       {"S"},
       ToolOptions(dir_.Path()),
       true},
      {"Tabfill", ProgramPath("Tabfill"), {"PEOPLE"}, ToolOptions(dir_.Path())},
      {"Tabdump", ProgramPath("Tabdump"), {"PEOPLE"}, ToolOptions(dir_.Path())},
  };
  for (Case& c : cases) {
    for (Stream stream : {Stream::kClosed, Stream::kDevFull}) {
      SCOPED_TRACE(c.name + (stream == Stream::kClosed ? " closed" : " full"));
      dir_.WriteFile("PEOPLE.QED", "\"Adams\",3\r\n");
      std::filesystem::remove(dir_.PathOf("S.DB"));
      ProcessOptions options = c.options;
      (c.console_is_stdout ? options.out : options.err) = stream;
      EXPECT_NE(0, RunProcess(c.program, c.args, options).exit_code);
    }
  }
}

// A small tmpfs, mounted for the test (root only) and filled up once the
// files a tool needs are on it.
class FullDiskTest : public WriteFailureTest {
 protected:
  void SetUp() override {
    WriteFailureTest::SetUp();
    if (!RunningAsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
    disk_ = dir_.PathOf("disk");
    dir_.MakeDirectory("disk");
    const int64_t size = static_cast<int64_t>(
        std::filesystem::file_size(ProgramPath("Seekwell")));
    const std::string options =
        "size=" + std::to_string(size + 4 * 1024 * 1024) + ",mode=0755";
    if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
  }

  // Fills what is left of the tmpfs.
  void FillDisk() {
    const int fd =
        ::open((disk_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
  }

  std::string disk_;
  bool mounted_ = false;
};

TEST_F(FullDiskTest, SeekwellKeepsTheEarlierResults) {
  MakePeople(dir_.Path());
  const std::string seekwell = CopySeekwell(disk_);
  const std::vector<std::string> words = {"PEOPLE", "NAME", "Smith"};
  const ProcessOptions options = {.working_directory = dir_.Path()};
  ASSERT_EQ(0, RunProcess(seekwell, words, options).exit_code);
  const std::optional<std::string> menu = dir_.ReadFile("disk/RESULTS.PDX");
  const std::optional<std::string> text = dir_.ReadFile("disk/RESULTS.TXT");
  FillDisk();
  ExpectRuntimeFailure(RunProcess(seekwell, words, options), "RESULTS.",
                       "No space");
  EXPECT_EQ(menu, dir_.ReadFile("disk/RESULTS.PDX"));
  EXPECT_EQ(text, dir_.ReadFile("disk/RESULTS.TXT"));
}

TEST_F(FullDiskTest, MenumillKeepsEarlierMenus) {
  std::filesystem::create_directories(disk_ + "/tree/sub");
  dir_.WriteFile("disk/tree/A.TXT", "First\n");
  dir_.WriteFile("disk/tree/sub/B.TXT", "Second\n");
  dir_.WriteFile("disk/tree/00GOPHER.GOP", "earlier\r\n");
  dir_.WriteFile("disk/tree/sub/00GOPHER.GOP", "earlier sub\r\n");
  FillDisk();
  ExpectRuntimeFailure(
      RunTool("menumill", {disk_ + "/tree", "*.TXT"}, dir_.Path()),
      "00GOPHER.GOP", "No space");
  EXPECT_EQ("earlier\r\n", dir_.ReadFile("disk/tree/00GOPHER.GOP"));
  EXPECT_EQ("earlier sub\r\n", dir_.ReadFile("disk/tree/sub/00GOPHER.GOP"));
}

TEST_F(FullDiskTest, TabformLeavesNoTable) {
  dir_.WriteFile("disk/T.QSL", "\"NAME\",\"C\",10,0\r\n\"N\",\"N\",8,0\r\n");
  FillDisk();
  const ProcessResult tabform = RunTool("Tabform", {"T"}, disk_);
  EXPECT_NE(0, tabform.exit_code) << tabform.out;
  EXPECT_FALSE(PathExists(disk_ + "/T.DB")) << tabform.out;
}

TEST_F(FullDiskTest, TabfillKeepsTheDataFileAndTheTable) {
  const std::string table = disk_ + "/T";
  MakeTable(table, {{"NAME", "A20"}, {"AMOUNT", "N"}}, 1);
  StoreRecords(table, {{"before", "1"}});
  std::string data;
  for (int i = 0; i < 20000; ++i) {
    data += "\"name" + std::to_string(i) + "\"," + std::to_string(i) + "\r\n";
  }
  dir_.WriteFile("disk/T.QED", data);
  FillDisk();
  const ProcessResult tabfill = RunTool("Tabfill", {"T"}, disk_);
  EXPECT_NE(0, tabfill.exit_code) << tabfill.err;
  EXPECT_EQ(data, dir_.ReadFile("disk/T.QED"));
  std::filesystem::remove(disk_ + "/filler");
  EXPECT_EQ("ok", IntegrityCheck(table + ".DB"));
  const std::vector<std::string> records = StoredRecords(table);
  EXPECT_TRUE(records.size() == 1 || records.size() == 20001) << records.size();
  EXPECT_EQ("before|1", records.front());
  // The closing line tells which: SQLite rolled the import back when its
  // commit failed, and nothing of it may be stored later.
  if (tabfill.exit_code == 4) {
    EXPECT_EQ(1u, records.size());
    EXPECT_NE(std::string::npos,
              tabfill.err.find("20000 of 20000 lines not stored"))
        << tabfill.err;
  }
}

TEST_F(FullDiskTest, TabdumpKeepsTheEarlierExport) {
  const std::string table = disk_ + "/T";
  MakeTable(table, {{"NAME", "A20"}, {"AMOUNT", "N"}}, 1);
  StoreRecords(table, {{"a", "1"}});
  const ProcessResult tabdump = RunTool("Tabdump", {"T"}, disk_);
  ASSERT_EQ(0, tabdump.exit_code) << tabdump.err;
  std::vector<std::vector<std::string>> more;
  for (int i = 0; i < 3000; ++i) {
    more.push_back({std::string("n").append(std::to_string(i)), "2"});
  }
  StoreRecords(table, more);
  FillDisk();
  ExpectRuntimeFailure(RunTool("Tabdump", {"T"}, disk_), "T.Q", "No space");
  EXPECT_EQ("\"NAME\",\"C\",20,0\r\n\"AMOUNT\",\"N\",8,0\r\n",
            dir_.ReadFile("disk/T.QSL"));
  EXPECT_EQ("\"a\",1\r\n", dir_.ReadFile("disk/T.QED"));
  for (const auto& entry : std::filesystem::directory_iterator(disk_)) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp"))
        << entry.path();
  }
}

}  // namespace
}  // namespace gophertab::testing
