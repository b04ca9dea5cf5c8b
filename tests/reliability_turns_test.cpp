// Writers of one table run together, and are killed at seeded moments:
// Tabform, Tabfill and Tabdump take turns on a table (a second run waits,
// says so once, and a stop signal ends the wait), Seekwell never waits;
// Tabform's table appears whole or not at all; Tabfill keeps a data file
// that changed under it; a table without key is filled all or nothing, so
// that the rerun of an interrupted import stores every line exactly once;
// an export or a menu is always the earlier one or the new one, whole.
//
// Short by default; GOPHERTAB_RELIABILITY_LONG=1 runs more rounds on more
// lines. GOPHERTAB_RELIABILITY_SEED sets the seed.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/engine/engine.h"
#include "common/testing/temp_dir.h"
#include "common/testing/test_tables.h"
#include "gtest/gtest.h"
#include "tests/process_harness.h"
#include "tests/reliability_support.h"

namespace gophertab::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kSchema[] = "\"NAME\",\"C\",20,0\r\n\"AMOUNT\",\"N\",8,0\r\n";

uint32_t Seed() {
  const char* value = std::getenv("GOPHERTAB_RELIABILITY_SEED");
  return value != nullptr ? static_cast<uint32_t>(std::stoul(value)) : 20261225;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void SleepSeconds(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Data lines "nameN",N for N in [from, to).
std::string DataLines(int from, int to) {
  std::string data;
  char line[64];
  for (int i = from; i < to; ++i) {
    std::snprintf(line, sizeof(line), "\"name%07d\",%d\r\n", i, i);
    data += line;
  }
  return data;
}

// The lock of a table's turn, held by the test as another run would.
class HeldTurn {
 public:
  explicit HeldTurn(const std::string& lock_file)
      : fd_(::open(lock_file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) {
      throw std::runtime_error("cannot lock " + lock_file);
    }
  }
  ~HeldTurn() { Release(); }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

class TurnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error_text;
    ASSERT_TRUE(LoadEngine(&error_text)) << error_text;
  }

  ProcessOptions InDir() const {
    return {.working_directory = dir_.Path(),
            .set_variables = {{"MYIP", "gopher.example"}}};
  }
  std::string Table() const { return dir_.PathOf("T"); }

  Process Start(const std::string& tool, const std::vector<std::string>& args) {
    return Process(ProgramPath(tool), args, InDir());
  }
  ProcessResult Run(const std::string& tool,
                    const std::vector<std::string>& args) {
    return RunProcess(ProgramPath(tool), args, InDir());
  }

  void RemoveTable() {
    for (const char* suffix : {".DB", ".DB-wal", ".DB-shm"}) {
      std::filesystem::remove(Table() + suffix);
    }
  }

  // A keyed table (or one without key) holding records [0, count).
  void MakeFilledTable(int count, int key_count = 1) {
    RemoveTable();
    std::vector<std::vector<std::string>> records;
    char name[32];
    for (int i = 0; i < count; ++i) {
      std::snprintf(name, sizeof(name), "name%07d", i);
      records.push_back({name, std::to_string(i)});
    }
    MakeTable(Table(), {{"NAME", "A20"}, {"AMOUNT", "N"}}, key_count, records);
  }

  size_t StoredCount() { return StoredRecords(Table()).size(); }

  // Whether the table is whole: its fields, and a key that refuses a
  // second record with a stored key.
  bool WholeKeyedTable() {
    if (TableFields(Table()) != "NAME=A20|AMOUNT=N") return false;
    EXPECT_EQ(kSuccess, InitEngine());
    TableHandle table = 0;
    RecordHandle record = 0;
    EngineResult first = OpenTable(Table(), &table, 0, true);
    if (first == kSuccess) first = OpenRecordBuffer(table, &record);
    if (first == kSuccess) first = PutAlpha(record, 1, "probe");
    if (first == kSuccess) first = AppendRecord(table, record);
    const EngineResult second =
        first == kSuccess ? AppendRecord(table, record) : first;
    static_cast<void>(ExitEngine());
    return first == kSuccess && second == kKeyExists &&
           StoredRecords(Table()).size() == 1;
  }

  ServedModes served_modes_;
  TempDir dir_;
};

TEST_F(TurnsTest, AWriterWaitsForTheTurnSaysSoOnceAndAStopSignalEndsTheWait) {
  struct Case {
    std::string tool;
    std::vector<std::string> args;
    bool console_is_stdout;
  };
  const std::vector<Case> cases = {
      {"Tabfill", {"T"}, false},
      {"Tabdump", {"T"}, false},
      {"Tabform", {"T"}, true},
  };
  const std::string waiting = "waiting for another run on Table: T.DB\n";
  for (const Case& c : cases) {
    for (const bool stopped : {false, true}) {
      SCOPED_TRACE(c.tool + (stopped ? " stopped" : " released"));
      if (c.tool == "Tabform") {
        RemoveTable();
        dir_.WriteFile("T.QSL", kSchema);
      } else {
        MakeFilledTable(2);
        dir_.WriteFile("T.QED", DataLines(2, 5));
      }
      const std::string data_before = dir_.ReadFile("T.QED").value_or("");
      HeldTurn turn(dir_.PathOf(".T.DB.LCK"));
      Process run = Start(c.tool, c.args);
      if (c.console_is_stdout) {
        run.WaitForOut(waiting);
      } else {
        run.WaitForErr(waiting);
      }
      ASSERT_TRUE(run.Running()) << "did not wait for the turn";
      // A search reads the table meanwhile.
      if (c.tool != "Tabform") {
        EXPECT_EQ(0, Run("Seekwell", {"T", "NAME", "name0000001"}).exit_code);
      }
      EXPECT_EQ(data_before, dir_.ReadFile("T.QED").value_or(""));
      if (stopped) {
        run.Signal(SIGTERM);
        // A safety timeout, as the turn is still held: no speed limit.
        ASSERT_TRUE(run.WaitWithin(std::chrono::seconds(30)))
            << "the stop signal did not end the wait";
        EXPECT_EQ(128 + SIGTERM, run.Wait());
        EXPECT_EQ(data_before, dir_.ReadFile("T.QED").value_or(""));
        if (c.tool == "Tabform") {
          EXPECT_FALSE(PathExists(Table() + ".DB"));
        }
        if (c.tool == "Tabfill") {
          EXPECT_EQ(2u, StoredCount());
        }
      } else {
        turn.Release();
        EXPECT_EQ(0, run.Wait());
        if (c.tool == "Tabfill") {
          EXPECT_EQ(5u, StoredCount());
        }
        if (c.tool == "Tabform") {
          EXPECT_TRUE(WholeKeyedTable());
        }
        if (c.tool == "Tabdump") {
          EXPECT_EQ(DataLines(0, 2), dir_.ReadFile("T.QED"));
        }
      }
      const std::string console = c.console_is_stdout ? run.Out() : run.Err();
      EXPECT_EQ(1u, Count(console, waiting)) << console;
    }
  }

  // Something planted at the lock file's name (a FIFO, a link, a dangling
  // link, a directory) is never opened in a way that blocks, followed or
  // written, and no tool goes on without its turn: each ends with its
  // failure code before it changes anything (they went on and exited 0).
  const std::string lock = dir_.PathOf(".T.DB.LCK");
  const std::string target = dir_.PathOf("target");
  const std::vector<std::pair<std::string, std::function<void()>>> plants = {
      {"FIFO", [&] { ASSERT_EQ(0, ::mkfifo(lock.c_str(), 0644)); }},
      {"link",
       [&] {
         dir_.WriteFile("target", "");
         std::filesystem::create_symlink(target, lock);
       }},
      {"dangling link", [&] { std::filesystem::create_symlink(target, lock); }},
      {"directory", [&] { std::filesystem::create_directory(lock); }},
  };
  for (const auto& [kind, plant] : plants) {
    SCOPED_TRACE(kind);
    MakeFilledTable(0);
    dir_.WriteFile("T.QED", DataLines(0, 3));
    std::filesystem::remove_all(lock);
    std::filesystem::remove_all(target);
    plant();
    const bool target_there = PathExists(target);
    const ProcessResult tabfill = Run("Tabfill", {"T"});
    EXPECT_EQ(4, tabfill.exit_code) << tabfill.err;
    EXPECT_NE(std::string::npos,
              (tabfill.out + tabfill.err).find("cannot lock .T.DB.LCK: "))
        << tabfill.out << tabfill.err;
    EXPECT_EQ(DataLines(0, 3), dir_.ReadFile("T.QED"));
    EXPECT_EQ(0u, StoredCount());
    EXPECT_EQ(1, Run("Tabdump", {"T"}).exit_code);
    EXPECT_EQ(DataLines(0, 3), dir_.ReadFile("T.QED"));
    RemoveTable();
    dir_.WriteFile("T.QSL", kSchema);
    EXPECT_EQ(3, Run("Tabform", {"T"}).exit_code);
    EXPECT_FALSE(PathExists(Table() + ".DB"));
    EXPECT_EQ(target_there, PathExists(target));
    std::filesystem::remove_all(lock);
  }
}

// Two tools on one table started together, over and over, at seeded
// offsets: every pair ends as if the two had run one after the other.
TEST_F(TurnsTest, WriterPairsRunTogetherEndAsIfOneRanAfterTheOther) {
  const int rounds = LongVariant() ? 20 : 4;
  const int lines = LongVariant() ? 100000 : 20000;
  std::mt19937 random(Seed());
  std::uniform_real_distribution<double> offset(0.0, 0.02);
  std::map<std::string, int> outcomes;

  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    {  // Tabform + Tabfill: the import waits for the table, or finds none.
      RemoveTable();
      dir_.WriteFile("T.QSL", kSchema);
      const std::string data = DataLines(0, lines);
      dir_.WriteFile("T.QED", data);
      Process tabform = Start("Tabform", {"T", "1"});
      SleepSeconds(offset(random));
      Process tabfill = Start("Tabfill", {"T"});
      EXPECT_EQ(0, tabform.Wait()) << tabform.Out();
      const int filled = tabfill.Wait();
      EXPECT_EQ("ok", IntegrityCheck(Table() + ".DB"));
      if (filled == 0) {
        EXPECT_FALSE(PathExists(dir_.PathOf("T.QED")));
        EXPECT_EQ(static_cast<size_t>(lines), StoredCount());
        ++outcomes["Tabform then Tabfill"];
      } else {
        EXPECT_EQ(2, filled) << tabfill.Err();  // "no such Table" yet.
        EXPECT_TRUE(dir_.ReadFile("T.QED") == data);
        EXPECT_EQ(0u, StoredCount());
        ++outcomes["Tabfill before the table"];
      }
    }
    {  // Tabfill + Tabdump: the export is of the table before or after.
      MakeFilledTable(10);
      dir_.WriteFile("T.QED", DataLines(10, lines));
      Process tabfill = Start("Tabfill", {"T"});
      SleepSeconds(offset(random));
      Process tabdump = Start("Tabdump", {"T"});
      EXPECT_EQ(0, tabfill.Wait()) << tabfill.Err();
      EXPECT_EQ(0, tabdump.Wait()) << tabdump.Err();
      EXPECT_EQ(kSchema, dir_.ReadFile("T.QSL"));
      const std::optional<std::string> exported = dir_.ReadFile("T.QED");
      if (exported.has_value()) {
        // Tabfill first: the export holds every record.
        EXPECT_TRUE(*exported == DataLines(0, lines)) << "a torn export";
        EXPECT_EQ(static_cast<size_t>(lines), StoredCount());
        ++outcomes["Tabfill then Tabdump"];
      } else {
        // Tabdump first: its export replaced the data file, which Tabfill
        // then imported (every key exists) and deleted.
        EXPECT_EQ(10u, StoredCount());
        ++outcomes["Tabdump then Tabfill"];
      }
    }
    {  // Tabfill + Tabfill: one imports the data file, the other finds
       // none, as when run one after the other.
      MakeFilledTable(0);
      dir_.WriteFile("T.QED", DataLines(0, lines));
      Process first = Start("Tabfill", {"T"});
      SleepSeconds(offset(random));
      Process second = Start("Tabfill", {"T"});
      const int first_code = first.Wait();
      const int second_code = second.Wait();
      const std::string failed_err =
          first_code == 0 ? second.Err() : first.Err();
      EXPECT_TRUE((first_code == 0 && second_code == 1) ||
                  (first_code == 1 && second_code == 0))
          << first_code << " " << second_code << "\n"
          << first.Err() << second.Err();
      EXPECT_NE(std::string::npos, failed_err.find(".QED not found"))
          << failed_err;
      EXPECT_FALSE(PathExists(dir_.PathOf("T.QED")));
      EXPECT_EQ(static_cast<size_t>(lines), StoredCount());
      ++outcomes["Tabfill then Tabfill"];
    }
    // Tabfill with its data file replaced by a new batch, or appended to,
    // while it imports: the file under the name stays, the run ends with 4.
    for (const bool replaced : {true, false}) {
      for (const int key_count : {1, 0}) {
        SCOPED_TRACE(std::string(replaced ? "replaced" : "appended") +
                     (key_count == 0 ? ", no key" : ", keyed"));
        MakeFilledTable(0, key_count);
        dir_.WriteFile("T.QED", DataLines(0, lines));
        const std::string later = DataLines(lines, lines + 3);
        Process tabfill = Start("Tabfill", {"T"});
        tabfill.WaitForErr("adding to Table");
        if (replaced) {
          dir_.WriteFile("new.QED", later);
          std::filesystem::rename(dir_.PathOf("new.QED"), dir_.PathOf("T.QED"));
        } else {
          const int fd =
              ::open(dir_.PathOf("T.QED").c_str(), O_WRONLY | O_APPEND);
          if (fd >= 0) {
            EXPECT_EQ(static_cast<ssize_t>(later.size()),
                      ::write(fd, later.data(), later.size()));
            ::close(fd);
          }
        }
        const int exit_code = tabfill.Wait();
        const std::optional<std::string> kept = dir_.ReadFile("T.QED");
        // "adding to Table" comes before the data file is opened, so the
        // change may come first: the import then is of the changed file.
        if (exit_code == 0 && !kept.has_value()) {
          const size_t stored = StoredCount();
          if (replaced) {
            EXPECT_EQ(3u, stored) << "the data file was deleted";
            ++outcomes["batch replaced before it was read"];
          } else {
            // Added before the file was read, or after it was taken away
            // (the open then finds no file).
            EXPECT_TRUE(stored == static_cast<size_t>(lines) ||
                        stored == static_cast<size_t>(lines) + 3)
                << stored;
            ++outcomes["import done before the append"];
          }
          continue;
        }
        ASSERT_TRUE(kept.has_value()) << "the data file was deleted";
        EXPECT_TRUE(*kept == (replaced ? later : DataLines(0, lines) + later));
        if (exit_code == 0) {
          EXPECT_EQ(static_cast<size_t>(lines), StoredCount());
          ++outcomes["import done before the change"];
          continue;
        }
        EXPECT_EQ(4, exit_code) << tabfill.Err();
        EXPECT_NE(std::string::npos,
                  tabfill.Err().find("was changed during the import"))
            << tabfill.Err();
        // A keyed table keeps what was read (a rerun shows " exists"); one
        // without key takes nothing, so that a rerun is exact.
        const size_t stored = StoredCount();
        if (key_count == 0) {
          EXPECT_EQ(0u, stored);
        } else {
          EXPECT_GE(stored, static_cast<size_t>(lines));
        }
        ++outcomes["data file kept"];
      }
    }
  }
  for (const auto& [outcome, count] : outcomes) {
    std::printf("%s: %d\n", outcome.c_str(), count);
  }
}

TEST_F(TurnsTest, TabformKilledAtAnyMomentLeavesNoTableOrTheWholeTable) {
  const int kills = 40;
  dir_.WriteFile("T.QSL", kSchema);
  // The slowest of a few runs: moments spread over the whole of a run on a
  // busy machine too.
  double seconds = 0;
  for (int i = 0; i < 3; ++i) {
    RemoveTable();
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(0, Run("Tabform", {"T", "1"}).exit_code);
    seconds = std::max(seconds, SecondsSince(start));
  }
  std::mt19937 random(Seed());
  std::uniform_real_distribution<double> moment(0.0, seconds * 1.5);
  int no_table = 0, whole = 0;
  for (int i = 0; i < kills; ++i) {
    SCOPED_TRACE("kill " + std::to_string(i));
    RemoveTable();
    Process tabform = Start("Tabform", {"T", "1"});
    SleepSeconds(moment(random));
    tabform.Signal(SIGKILL);
    tabform.Wait();
    const bool made = PathExists(Table() + ".DB");
    if (made) {
      EXPECT_EQ("ok", IntegrityCheck(Table() + ".DB"));
      EXPECT_TRUE(WholeKeyedTable());
      ++whole;
    } else {
      ++no_table;
    }
    // What a killed run left never blocks the next.
    const ProcessResult rerun = Run("Tabform", {"T", "1"});
    EXPECT_EQ(made ? 2 : 0, rerun.exit_code) << rerun.out;
    if (!made) {
      EXPECT_TRUE(WholeKeyedTable());
    }
  }
  std::printf(
      "%d kills of Tabform (%.1f ms a run): %d left no table, %d the "
      "whole table\n",
      kills, seconds * 1000, no_table, whole);
}

// Tabdump killed at seeded moments, alone (both files are then the earlier
// export or the new one, each whole) or beside a second export of the
// table (which ends with 0 and leaves the new export); then stopped by
// SIGTERM beside a second one.
TEST_F(TurnsTest, AnExportKilledOrStoppedLeavesEachFileOldOrNew) {
  const int kills = 20;
  const int stops = 10;
  MakeFilledTable(LongVariant() ? 100000 : 20000);
  Clock::time_point start = Clock::now();
  ASSERT_EQ(0, Run("Tabdump", {"T"}).exit_code);
  const double seconds = SecondsSince(start);
  const std::optional<std::string> schema = dir_.ReadFile("T.QSL");
  const std::optional<std::string> data = dir_.ReadFile("T.QED");
  ASSERT_TRUE(data.has_value());
  const std::string old_schema = "old\r\n";
  const std::string old_data = "\"old\",1\r\n";
  std::mt19937 random(Seed());
  std::uniform_real_distribution<double> moment(0.0, seconds * 1.2);
  int interrupted = 0;
  for (int i = 0; i < kills + stops; ++i) {
    const int signal_number = i < kills ? SIGKILL : SIGTERM;
    const bool beside_another = i >= kills || i % 2 == 1;
    SCOPED_TRACE("round " + std::to_string(i) + ", signal " +
                 std::to_string(signal_number) +
                 (beside_another ? " beside another export" : ""));
    dir_.WriteFile("T.QSL", old_schema);
    dir_.WriteFile("T.QED", old_data);
    Process first = Start("Tabdump", {"T"});
    std::optional<Process> second;
    if (beside_another) {
      second.emplace(ProgramPath("Tabdump"), std::vector<std::string>{"T"},
                     InDir());
    }
    SleepSeconds(moment(random));
    first.Signal(signal_number);
    if (second) {
      EXPECT_EQ(0, second->Wait()) << second->Err();
    }
    const int first_exit = first.Wait();
    if (first_exit != 0) {
      EXPECT_EQ(128 + signal_number, first_exit) << first.Err();
      ++interrupted;
    }
    const std::optional<std::string> now_schema = dir_.ReadFile("T.QSL");
    const std::optional<std::string> now_data = dir_.ReadFile("T.QED");
    if (second || first_exit == 0) {
      EXPECT_EQ(schema, now_schema);
      EXPECT_TRUE(now_data == data) << "a torn export";
    } else {
      EXPECT_TRUE(now_schema == schema || now_schema == old_schema);
      EXPECT_TRUE(now_data == data || now_data == old_data) << "a torn export";
    }
  }
  std::printf("%d of %d exports interrupted (%.1f ms an export)\n", interrupted,
              kills + stops, seconds * 1000);
}

TEST_F(TurnsTest, MenumillKilledAtAnyMomentLeavesEachMenuOldOrNew) {
  const int kills = 10;
  const std::string tree = dir_.PathOf("tree");
  dir_.MakeDirectory("tree");
  for (int d = 0; d < 20; ++d) {
    const std::string sub = "tree/d" + std::to_string(d);
    dir_.MakeDirectory(sub);
    for (int f = 0; f < 20; ++f) {
      dir_.WriteFile(sub + "/F" + std::to_string(f) + ".TXT", "Title\n");
    }
  }
  const std::vector<std::string> args = {tree, "*.TXT"};
  ASSERT_EQ(0, Run("menumill", args).exit_code);
  auto menus = [&] {
    std::vector<std::optional<std::string>> read;
    for (int d = 0; d < 20; ++d) {
      read.push_back(
          dir_.ReadFile("tree/d" + std::to_string(d) + "/00GOPHER.GOP"));
    }
    return read;
  };
  const std::vector<std::optional<std::string>> old_menus = menus();
  for (int d = 0; d < 20; ++d) {
    dir_.WriteFile("tree/d" + std::to_string(d) + "/NEW.TXT", "New\n");
  }
  Clock::time_point start = Clock::now();
  ASSERT_EQ(0, Run("menumill", args).exit_code);
  const double seconds = SecondsSince(start);
  const std::vector<std::optional<std::string>> new_menus = menus();
  std::mt19937 random(Seed());
  std::uniform_real_distribution<double> moment(0.0, seconds * 1.2);
  // Every other kill lands on a walk that runs beside a second one, which
  // must complete.
  for (int i = 0; i < kills; ++i) {
    const bool beside_another = i % 2 == 1;
    SCOPED_TRACE("kill " + std::to_string(i) +
                 (beside_another ? " beside another walk" : ""));
    for (int d = 0; d < 20; ++d) {
      dir_.WriteFile("tree/d" + std::to_string(d) + "/00GOPHER.GOP",
                     *old_menus[d]);
    }
    Process menumill = Start("menumill", args);
    std::optional<Process> other;
    if (beside_another) other.emplace(ProgramPath("menumill"), args, InDir());
    SleepSeconds(moment(random));
    menumill.Signal(SIGKILL);
    menumill.Wait();
    if (other) {
      EXPECT_EQ(0, other->Wait()) << other->Err();
      EXPECT_TRUE(menus() == new_menus);
    }
    const std::vector<std::optional<std::string>> now = menus();
    for (int d = 0; d < 20; ++d) {
      EXPECT_TRUE(now[d] == old_menus[d] || now[d] == new_menus[d])
          << "menu of d" << d;
    }
    const ProcessResult rerun = Run("menumill", args);
    EXPECT_EQ(0, rerun.exit_code) << rerun.err;
    EXPECT_TRUE(menus() == new_menus);
  }
}

// An import into a table without key that ends part-way stores nothing,
// so the rerun that the kept data file invites stores each line once.
TEST_F(TurnsTest, AKeylessImportEndedPartWayStoresNothingAndTheRerunIsExact) {
  const int lines = LongVariant() ? 1000000 : 100000;
  const int stops = LongVariant() ? 10 : 2;
  const std::string data = DataLines(0, lines);
  MakeFilledTable(0, 0);
  dir_.WriteFile("T.QED", data);
  Clock::time_point start = Clock::now();
  ASSERT_EQ(0, Run("Tabfill", {"T"}).exit_code);
  const double seconds = SecondsSince(start);
  ASSERT_EQ(static_cast<size_t>(lines), StoredCount());

  std::mt19937 random(Seed());
  std::uniform_real_distribution<double> moment(0.0, seconds);
  int stopped = 0;
  for (int i = 0; i < stops; ++i) {
    const int signal_number = i % 2 == 0 ? SIGINT : SIGTERM;
    SCOPED_TRACE("stop " + std::to_string(i));
    MakeFilledTable(0, 0);
    dir_.WriteFile("T.QED", data);
    Process tabfill = Start("Tabfill", {"T"});
    tabfill.WaitForErr("adding to Table");
    SleepSeconds(moment(random));
    tabfill.Signal(signal_number);
    const int exit_code = tabfill.Wait();
    if (exit_code == 0) {
      EXPECT_EQ(static_cast<size_t>(lines), StoredCount());
      continue;
    }
    ++stopped;
    EXPECT_EQ(128 + signal_number, exit_code) << tabfill.Err();
    EXPECT_EQ(0u, StoredCount());
    EXPECT_TRUE(dir_.ReadFile("T.QED") == data);
    EXPECT_EQ(0, Run("Tabfill", {"T"}).exit_code);
    EXPECT_EQ(static_cast<size_t>(lines), StoredCount());
  }

  // A refused line (exit 4) and a number too large (exit 3) at the end.
  struct Ending {
    std::string last_line;
    int exit_code;
  };
  for (const Ending& ending :
       {Ending{"\"bad\",\"x\"\r\n", 4}, Ending{"\"big\",99999999999\r\n", 3}}) {
    SCOPED_TRACE(ending.last_line);
    MakeFilledTable(0, 0);
    dir_.WriteFile("T.QED", data + ending.last_line);
    const ProcessResult run = Run("Tabfill", {"T"});
    EXPECT_EQ(ending.exit_code, run.exit_code) << run.err;
    EXPECT_EQ(0u, StoredCount());
    if (ending.exit_code == 4) {
      EXPECT_NE(std::string::npos,
                run.err.find(std::to_string(lines + 1) + " of " +
                             std::to_string(lines + 1) + " lines not stored"))
          << run.err;
    }
    dir_.WriteFile("T.QED", data);
    EXPECT_EQ(0, Run("Tabfill", {"T"}).exit_code);
    EXPECT_EQ(static_cast<size_t>(lines), StoredCount());
  }
  std::printf("%d lines (%.2f s an import): %d of %d stops hit the import\n",
              lines, seconds, stopped, stops);
}

// The same when the import is killed (SIGKILL, as by a power loss) at its
// first sync, before the commit, or as it removes the data file after the
// commit: the rerun stores every line exactly once, and no file is left
// beside the data file. strace stops the run at the chosen system call.
TEST_F(TurnsTest, AKeylessImportKilledWhileItSavesLeavesTheRerunExact) {
  const std::string strace = "/usr/bin/strace";
  if (!PathExists(strace) ||
      RunProcess(strace, {"-o", "/dev/null", "true"}).exit_code != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  const int lines = 20000;
  const std::string data = DataLines(0, lines);
  std::vector<std::string> expected;  // Each line once, in file order.
  for (int i = 0; i < lines; ++i) {
    char record[48];
    std::snprintf(record, sizeof(record), "name%07d|%d", i, i);
    expected.push_back(record);
  }
  struct Case {
    std::string calls;      // The kill comes at the first of these.
    size_t stored_at_kill;  // Whether the commit came before it.
    int rerun_exit_code;
    std::string rerun_line;
  };
  for (const Case& c :
       {Case{"fdatasync", 0, 0, "T.QED not stored by an earlier run, put back"},
        Case{"unlink,unlinkat", static_cast<size_t>(lines), 1,
             "was stored by an earlier run, removed"}}) {
    SCOPED_TRACE(c.calls);
    MakeFilledTable(0, 0);
    dir_.WriteFile("T.QED", data);
    const ProcessResult killed =
        RunProcess(strace,
                   {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + c.calls,
                    "-e", "inject=" + c.calls + ":signal=SIGKILL:when=1",
                    ProgramPath("Tabfill"), "T"},
                   InDir());
    EXPECT_EQ(128 + SIGKILL, killed.exit_code) << killed.err;
    EXPECT_EQ(c.stored_at_kill, StoredCount());
    std::vector<std::string> beside;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".T.QED.", 0) == 0) beside.push_back(name);
    }
    ASSERT_EQ(1u, beside.size());
    EXPECT_TRUE(dir_.ReadFile(beside[0]) == data);

    const ProcessResult rerun = Run("Tabfill", {"T"});
    EXPECT_EQ(c.rerun_exit_code, rerun.exit_code) << rerun.err;
    EXPECT_NE(std::string::npos, rerun.err.find(c.rerun_line)) << rerun.err;
    EXPECT_TRUE(StoredRecords(Table()) == expected)
        << StoredCount() << " records stored";
    EXPECT_FALSE(PathExists(dir_.PathOf("T.QED")));
    EXPECT_FALSE(PathExists(dir_.PathOf(beside[0])));
  }
}

}  // namespace
}  // namespace gophertab::testing
