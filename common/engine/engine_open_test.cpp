// What OpenTable meets at a table's name and beside its file: a symbolic
// link is followed to the table it names, whose side files lie beside it;
// anything but regular files there, and any rollback journal, is refused
// untouched, with the line that says why.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/engine/engine_test_util.h"
#include "gtest/gtest.h"

namespace gophertab::engine_test {
namespace {

// The names in dir, sorted.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Bytes(const std::string& path) {
  std::string bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return "(none)";
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes.append(buffer, n);
  }
  std::fclose(file);
  return bytes;
}

class EngineOpenTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    std::filesystem::create_directory(Path("rw"));
    std::filesystem::create_directory(Path("ro"));
    MakeTable("rw/T", {{"NAME", "A10"}}, 1);
    TableHandle table = Open("rw/T", false);
    ASSERT_EQ(kSuccess, Append(table, {"Berg"}));
    ASSERT_EQ(kSuccess, CloseTable(table));
  }

  // The table file rw/T.DB with every link on its path resolved.
  std::string ResolvedTableFile() const {
    return std::filesystem::canonical(Path("rw/T.DB")).string();
  }

  // OpenTable's result for the table name, both ways of opening it, with
  // the open failure line of each.
  std::string Refusal(const std::string& name) {
    std::string seen;
    for (bool save_every_change : {true, false}) {
      TableHandle table = 0;
      const EngineResult result =
          OpenTable(Path(name), &table, 0, save_every_change);
      if (result == kSuccess) static_cast<void>(CloseTable(table));
      seen += Numbered("", result) + " " + OpenFailureLine() + ";";
    }
    return seen;
  }
};

// Regression: a link at T.DB was refused as "not a table"; SQLite itself
// reads such a table, keeping its side files beside the target.
TEST_F(EngineOpenTest, ALinkToATableIsReadAndWrittenAsThatTable) {
  for (const std::string& target :
       {std::string("../rw/T.DB"), std::string("LINK2.DB")}) {
    SCOPED_TRACE(target);
    if (target == "LINK2.DB") {
      // A chain of links, the last one absolute.
      std::filesystem::create_symlink(Path("rw/T.DB"), Path("ro/LINK2.DB"));
    }
    std::filesystem::create_symlink(target, Path("ro/T.DB"));
    TableHandle table = Open("ro/T", false);
    ASSERT_EQ(kSuccess, Append(table, {"Abel" + target.substr(0, 1)}));
    ASSERT_EQ(kSuccess, CloseTable(table));
    table = Open("ro/T");
    EXPECT_TRUE(Listing(table).starts_with("Abel"));
    ASSERT_EQ(kSuccess, CloseTable(table));
    std::filesystem::remove(Path("ro/T.DB"));
    std::filesystem::remove(Path("ro/LINK2.DB"));
    // The side files are the target's, beside it; nothing beside the link.
    EXPECT_EQ((std::vector<std::string>{}), Names(Path("ro")));
    EXPECT_EQ((std::vector<std::string>{"T.DB", "T.DB-shm", "T.DB-wal"}),
              Names(Path("rw")));
  }
  TableHandle table = Open("rw/T");
  EXPECT_EQ("Abel.;AbelL;Berg;", Listing(table));
  ASSERT_EQ(kSuccess, CloseTable(table));
}

// A link to anything but a regular file, and a link, FIFO or directory at
// a side file's name beside the link's target, is refused unopened.
TEST_F(EngineOpenTest, ALinkToANonRegularFileOrPlantedSideFilesAreRefused) {
  ASSERT_EQ(0, ::mkfifo(Path("fifo").c_str(), 0644));
  std::filesystem::create_directory(Path("dir"));
  struct Case {
    std::string target;
    std::string line;
  };
  for (const Case& c : std::vector<Case>{
           {Path("fifo"), Path("ro/T.DB") + " is not a regular file"},
           {Path("dir"), Path("ro/T.DB") + " is not a regular file"},
           {"/dev/null", Path("ro/T.DB") + " is not a regular file"}}) {
    SCOPED_TRACE(c.target);
    std::filesystem::create_symlink(c.target, Path("ro/T.DB"));
    EXPECT_EQ("12 " + c.line + ";12 " + c.line + ";", Refusal("ro/T"));
    std::filesystem::remove(Path("ro/T.DB"));
  }
  std::filesystem::create_symlink("../rw/T.DB", Path("ro/T.DB"));
  const std::string table_bytes = Bytes(Path("rw/T.DB"));
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    for (const char* kind : {"link", "FIFO", "directory"}) {
      SCOPED_TRACE(std::string(kind) + " at " + suffix);
      const std::string side_file = Path("rw/T.DB") + suffix;
      std::filesystem::remove(side_file);
      if (std::string(kind) == "link") {
        std::filesystem::create_symlink(Path("victim"), side_file);
      } else if (std::string(kind) == "FIFO") {
        ASSERT_EQ(0, ::mkfifo(side_file.c_str(), 0644));
      } else {
        std::filesystem::create_directory(side_file);
      }
      // Named by the path SQLite would open, the link resolved.
      const std::string line = side_file + " is not a regular file";
      const std::string resolved_line =
          ResolvedTableFile() + suffix + " is not a regular file";
      EXPECT_EQ("12 " + resolved_line + ";12 " + resolved_line + ";",
                Refusal("ro/T"));
      EXPECT_EQ("12 " + line + ";12 " + line + ";", Refusal("rw/T"));
      std::filesystem::remove(side_file);
      EXPECT_FALSE(std::filesystem::exists(Path("victim")));
    }
  }
  EXPECT_TRUE(table_bytes == Bytes(Path("rw/T.DB"))) << "the table changed";
}

// Regression: a rollback journal beside a table, hot for an older copy of
// it, was rolled into the table by the first reader: the records stored
// since the copy were lost.
TEST_F(EngineOpenTest, ARollbackJournalBesideATableIsNeverOpened) {
  std::filesystem::create_symlink("../rw/T.DB", Path("ro/T.DB"));
  const std::string journal = Path("rw/T.DB-journal");
  const std::string tail =
      "-journal beside the table: it is not ours; move it away if the table "
      "is sound";
  const std::string line = Path("rw/T.DB") + tail;
  const std::string resolved_line = ResolvedTableFile() + tail;
  for (const std::string& contents :
       {std::string("hot journal"), std::string(512, '\0'), std::string()}) {
    SCOPED_TRACE(contents.size());
    const std::string table_bytes = Bytes(Path("rw/T.DB"));
    dir_.WriteFile("rw/T.DB-journal", contents);
    EXPECT_EQ("12 " + line + ";12 " + line + ";", Refusal("rw/T"));
    EXPECT_EQ("12 " + resolved_line + ";12 " + resolved_line + ";",
              Refusal("ro/T"));
    // Compared, not shown: the table file is binary.
    EXPECT_TRUE(table_bytes == Bytes(Path("rw/T.DB"))) << "the table changed";
    EXPECT_EQ(contents, Bytes(journal));
  }
  std::filesystem::remove(journal);
  EXPECT_EQ("0 ;0 ;", Refusal("rw/T"));
}

// A table file that was switched to a rollback journal mode by hand is
// not one the engine made, and its writer would make a journal beside it.
TEST_F(EngineOpenTest, ATableInARollbackJournalModeIsNotATable) {
  ASSERT_EQ("delete;", RawSql(Path("rw/T.DB"), "PRAGMA journal_mode=DELETE"));
  EXPECT_EQ("12 ;12 ;", Refusal("rw/T"));
  EXPECT_EQ((std::vector<std::string>{"T.DB"}), Names(Path("rw")));
}

}  // namespace
}  // namespace gophertab::engine_test
