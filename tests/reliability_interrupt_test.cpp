// Tabfill interrupted at seeded random moments of an import: by SIGKILL,
// and by SIGINT and SIGTERM; of a data file into a keyed table (its lines
// in key order, or shuffled so that they wait to be sorted), and of a
// CSV file (Tabfill -c) into a keyed table and a table without key. After every
// interruption the table passes SQLite's integrity check, the data file is
// still there (unless the run had completed), no record is stored twice, and
// what is stored is exactly what the data file says. A rerun then completes the
// import: every record stored once and the data file deleted. SIGINT and
// SIGTERM end the tool with 128 plus the signal number; the time from the
// signal to the end is printed.
//
// Short by default (100,000 lines; 3 kills, 2 SIGINT, 2 SIGTERM).
// GOPHERTAB_RELIABILITY_LONG=1: 1,000,000 lines, 20 kills, 10 SIGINT and
// 10 SIGTERM. GOPHERTAB_RELIABILITY_SEED sets the seed.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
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

uint32_t Seed() {
  const char* value = std::getenv("GOPHERTAB_RELIABILITY_SEED");
  return value != nullptr ? static_cast<uint32_t>(std::stoul(value)) : 20261222;
}

// What is imported: a data file, or a CSV file (with its header line); its
// lines in key order, or shuffled (the records then wait to be sorted).
struct ImportShape {
  const char* name;
  bool csv;
  int key_count;
  bool shuffled = false;
};

std::string Line(int i, bool csv) {
  char line[64];
  std::snprintf(line, sizeof(line),
                csv ? "name%07d,%d,city\r\n" : "\"name%07d\",%d,\"city\"\r\n",
                i, i);
  return line;
}

class InterruptTest : public ::testing::TestWithParam<ImportShape> {
 protected:
  void SetUp() override {
    std::string error_text;
    ASSERT_TRUE(LoadEngine(&error_text)) << error_text;
    lines_ = LongVariant() ? 1000000 : 100000;
    if (GetParam().csv) data_ = "NAME,AMOUNT,CITY\r\n";
    for (int i = 0; i < lines_; ++i) {
      // 7919 is prime to the line counts: each line once, in no order.
      const int line = GetParam().shuffled
                           ? static_cast<int>(int64_t{i} * 7919 % lines_)
                           : i;
      data_ += Line(line, GetParam().csv);
    }
    data_file_ = GetParam().csv ? "T.CSV" : "T.QED";
    args_ = GetParam().csv ? std::vector<std::string>{"-c", "T"}
                           : std::vector<std::string>{"T"};
    ResetTable();
  }

  void ResetTable() {
    for (const std::string suffix : {".DB", ".DB-wal", ".DB-shm"}) {
      std::filesystem::remove(dir_.PathOf("T" + suffix));
    }
    MakeTable(dir_.PathOf("T"),
              {{"NAME", "A20"}, {"AMOUNT", "N"}, {"CITY", "A20"}},
              GetParam().key_count);
    dir_.WriteFile(data_file_, data_);
  }

  ProcessOptions InDir() const { return {.working_directory = dir_.Path()}; }

  // The stored records: sound, each once, each as its data line says.
  // Returns how many.
  size_t CheckStoredRecords() {
    EXPECT_EQ("ok", IntegrityCheck(dir_.PathOf("T.DB")));
    const std::vector<std::string> records = StoredRecords(dir_.PathOf("T"));
    const std::set<std::string> distinct(records.begin(), records.end());
    EXPECT_EQ(records.size(), distinct.size()) << "a record stored twice";
    size_t wrong = 0;
    for (const std::string& record : records) {
      const int i = std::stoi(record.substr(4, 7));
      char expected[64];
      std::snprintf(expected, sizeof(expected), "name%07d|%d|city", i, i);
      if (record != expected) ++wrong;
    }
    EXPECT_EQ(0u, wrong) << "records that differ from their data line";
    EXPECT_LE(records.size(), static_cast<size_t>(lines_));
    // A table without key holds all of the file or nothing of it.
    if (GetParam().key_count == 0 && !records.empty()) {
      EXPECT_EQ(static_cast<size_t>(lines_), records.size());
    }
    return records.size();
  }

  // The time of a whole import, for choosing moments within it.
  double ImportSeconds() {
    const Clock::time_point start = Clock::now();
    const ProcessResult tabfill =
        RunProcess(ProgramPath("Tabfill"), args_, InDir());
    EXPECT_EQ(0, tabfill.exit_code) << tabfill.err;
    const double seconds =
        std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(static_cast<size_t>(lines_), CheckStoredRecords());
    ResetTable();
    return seconds;
  }

  // After an interrupted run: the data file as it was, or, when the run had
  // completed first, every record stored; then ready for the next run.
  // Completed is told by the data file, not the exit code: a kill can land
  // after the file was deleted but before the process is gone (a sanitized
  // build spends long in its exit checks).
  void CheckAfterInterruption(int exit_code, const std::string& err) {
    const size_t stored = CheckStoredRecords();
    const std::string pending = PendingDataFile();
    // A run killed after its save and before it removed the file under its
    // importing name: the next run removes that file and finds no data file
    // (that run ended 1, not stopped, and failed the signal rounds).
    if (!pending.empty() && pending != dir_.PathOf(data_file_) &&
        stored == static_cast<size_t>(lines_)) {
      const ProcessResult settled =
          RunProcess(ProgramPath("Tabfill"), args_, InDir());
      EXPECT_EQ(1, settled.exit_code) << settled.err;
      EXPECT_NE(std::string::npos,
                settled.err.find(" was stored by an earlier run, removed\n"))
          << settled.err;
      EXPECT_EQ("", PendingDataFile());
    }
    if (PendingDataFile().empty()) {
      EXPECT_EQ(static_cast<size_t>(lines_), stored) << err;
      ResetTable();
      ++completed_;
      return;
    }
    EXPECT_NE(0, exit_code) << err;
    // Compared as a whole, not printed: the file is 100,000 lines long.
    EXPECT_TRUE(ReadFileBytes(pending) == data_) << "data file lost or changed";
    EXPECT_EQ(std::string::npos, err.find("Terminated successfully")) << err;
  }

  // The data file, or the name a table without key moves it to while it
  // saves (".T.CSV.<token>.importing"), where a kill may leave it for the
  // next run to settle; "" when there is neither.
  std::string PendingDataFile() const {
    if (PathExists(dir_.PathOf(data_file_))) return dir_.PathOf(data_file_);
    for (const std::string& name : dir_.List()) {
      if (name.starts_with("." + data_file_ + ".") &&
          name.ends_with(".importing")) {
        return dir_.PathOf(name);
      }
    }
    return "";
  }

  TempDir dir_;
  int lines_ = 0;
  std::string data_;
  std::string data_file_;
  std::vector<std::string> args_;
  int completed_ = 0;  // Runs that ended before their interruption.
};

TEST_P(InterruptTest, KilledAndStoppedImportsLoseNothing) {
  const int kills = LongVariant() ? 20 : 3;
  const int stops = LongVariant() ? 10 : 2;  // Each of SIGINT and SIGTERM.
  const double import_seconds = ImportSeconds();
  std::mt19937 random(Seed());
  std::uniform_real_distribution<double> moment(0.0, import_seconds * 1.1);

  int killed = 0;
  for (int i = 0; i < kills; ++i) {
    SCOPED_TRACE("kill " + std::to_string(i));
    Process child(ProgramPath("Tabfill"), args_, InDir());
    std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
    child.Signal(SIGKILL);
    const int exit_code = child.Wait();
    if (exit_code == 128 + SIGKILL) ++killed;
    CheckAfterInterruption(exit_code, child.Err());
  }

  double slowest_stop = 0;
  int stopped = 0;
  for (int i = 0; i < 2 * stops; ++i) {
    const int signal_number = i % 2 == 0 ? SIGINT : SIGTERM;
    SCOPED_TRACE("signal " + std::to_string(signal_number) + " run " +
                 std::to_string(i));
    Process child(ProgramPath("Tabfill"), args_, InDir());
    std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
    const Clock::time_point signalled = Clock::now();
    child.Signal(signal_number);
    const int exit_code = child.Wait();
    const double seconds =
        std::chrono::duration<double>(Clock::now() - signalled).count();
    if (exit_code != 0) {
      EXPECT_EQ(128 + signal_number, exit_code) << child.Err();
      slowest_stop = std::max(slowest_stop, seconds);
      ++stopped;
    }
    CheckAfterInterruption(exit_code, child.Err());
  }

  // The rerun completes what the interrupted runs left.
  const ProcessResult rerun =
      RunProcess(ProgramPath("Tabfill"), args_, InDir());
  EXPECT_EQ(0, rerun.exit_code) << rerun.err;
  EXPECT_EQ("", PendingDataFile());
  EXPECT_EQ(static_cast<size_t>(lines_), CheckStoredRecords());

  std::printf(
      "%d lines, import %.2f s: %d of %d SIGKILLs hit a running import, %d "
      "of %d SIGINT/SIGTERM stopped one (slowest end %.3f s after the "
      "signal), %d runs had completed first\n",
      lines_, import_seconds, killed, kills, stopped, 2 * stops, slowest_stop,
      completed_);
  RecordProperty("slowest_stop_ms", static_cast<int>(slowest_stop * 1000));
}

INSTANTIATE_TEST_SUITE_P(
    Imports, InterruptTest,
    ::testing::Values(ImportShape{"DataFile", false, 1},
                      ImportShape{"ShuffledDataFile", false, 1, true},
                      ImportShape{"CsvFile", true, 1},
                      ImportShape{"CsvFileWithoutKey", true, 0}),
    [](const ::testing::TestParamInfo<ImportShape>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace gophertab::testing
