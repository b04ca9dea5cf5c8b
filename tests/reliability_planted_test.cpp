// Planted names and stops while blocked: a link, FIFO or directory put
// where a tool writes, beside what it writes, where it reads or locks, or
// at a table file or one of the files SQLite keeps beside it.
// Nothing planted is followed, written or waited on: every tool ends on its
// own (a safety timeout turns a hang into a failure), a link's target is
// never touched, and what was planted is left as it was. Inputs that are
// not regular files are refused with a line and the code for a missing
// file. SIGINT, SIGTERM and SIGHUP end a search that waits for the results
// lock, and an import blocked in a console write, with 128 plus the signal
// number.

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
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

using std::chrono::milliseconds;

// Generous: a tool that waits on a planted FIFO never ends by itself.
constexpr milliseconds kSafetyTimeout{20000};
constexpr char kVictimText[] = "the link's target, never to be written\n";

enum class Plant { kLink, kDanglingLink, kFifo, kDirectory };

const char* PlantName(Plant plant) {
  switch (plant) {
    case Plant::kLink:
      return "link";
    case Plant::kDanglingLink:
      return "dangling link";
    case Plant::kFifo:
      return "FIFO";
    case Plant::kDirectory:
      return "directory";
  }
  return "";
}

// The kind of file at path, links not followed.
mode_t KindAt(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & S_IFMT;
}

mode_t KindOf(Plant plant) {
  switch (plant) {
    case Plant::kLink:
    case Plant::kDanglingLink:
      return S_IFLNK;
    case Plant::kFifo:
      return S_IFIFO;
    case Plant::kDirectory:
      return S_IFDIR;
  }
  return 0;
}

// Everything up to and including the last '/' ("" when none), and the rest.
std::string DirectoryPartOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  return path.substr(DirectoryPartOf(path).size());
}

// The hidden files left in dir that end with ".tmp".
std::vector<std::string> TemporaryFiles(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".") && name.ends_with(".tmp") &&
        KindAt(entry.path().string()) == S_IFREG) {
      names.push_back(name);
    }
  }
  return names;
}

class PlantedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error_text;
    ASSERT_TRUE(LoadEngine(&error_text)) << error_text;
    seekwell_ = dir_.PathOf("Seekwell");
    std::filesystem::copy_file(ProgramPath("Seekwell"), seekwell_);
    MakeTable(dir_.PathOf("PEOPLE"), {{"NAME", "A20"}, {"AMOUNT", "N"}}, 1);
    StoreRecords(dir_.PathOf("PEOPLE"), {{"Jones", "2"}, {"Smith", "1"}});
    dir_.MakeDirectory("tree");
    dir_.WriteFile("tree/A.TXT", "Title\n");
    ResetVictim();
  }

  void PlantAt(const std::string& path, Plant plant) {
    switch (plant) {
      case Plant::kLink:
        std::filesystem::create_symlink(dir_.PathOf("victim"), path);
        break;
      case Plant::kDanglingLink:
        std::filesystem::create_symlink(dir_.PathOf("absent"), path);
        break;
      case Plant::kFifo:
        ASSERT_EQ(0, ::mkfifo(path.c_str(), 0644));
        break;
      case Plant::kDirectory:
        std::filesystem::create_directory(path);
        break;
    }
  }

  // Runs a tool in the test's directory, killed after the safety timeout.
  ProcessResult Run(const std::string& program,
                    const std::vector<std::string>& args) {
    return RunProcessWithin(kSafetyTimeout, program, args,
                            {.working_directory = dir_.Path(),
                             .set_variables = {{"MYIP", "192.0.2.7"}}});
  }

  // The link's target as it was, nothing at the dangling link's target: so
  // that each case is judged on its own.
  void ResetVictim() {
    dir_.WriteFile("victim", kVictimText);
    std::filesystem::remove_all(dir_.PathOf("absent"));
  }

  // The victim untouched, nothing made at the dangling link's target.
  void ExpectNothingFollowed() {
    EXPECT_EQ(kVictimText, dir_.ReadFile("victim"));
    EXPECT_FALSE(PathExists(dir_.PathOf("absent")));
  }

  ServedModes served_modes_;
  TempDir dir_;
  std::string seekwell_;
};

struct Output {
  std::string file;  // Relative to the test's directory.
  std::function<ProcessResult()> run;
};

// At the fixed temporary name the tools once used (".NAME.tmp"), and at
// the output's own name, for every file the tools write.
// Regression: a link there was written through (by root, any file), a FIFO
// there hung the tool.
TEST_F(PlantedTest, PlantedAtAnOutputOrBesideItIsNeverFollowedOrWaitedOn) {
  const std::vector<Output> outputs = {
      {"RESULTS.PDX",
       [&] {
         return Run(seekwell_, {"PEOPLE", "NAME", "Smith"});
       }},
      {"RESULTS.TXT",
       [&] {
         return Run(seekwell_, {"PEOPLE", "NAME", "Smith"});
       }},
      {"tree/00GOPHER.GOP",
       [&] {
         return Run(ProgramPath("menumill"), {dir_.PathOf("tree"), "*.TXT"});
       }},
      {"PEOPLE.QSL", [&] { return Run(ProgramPath("Tabdump"), {"PEOPLE"}); }},
      {"PEOPLE.QED", [&] { return Run(ProgramPath("Tabdump"), {"PEOPLE"}); }},
  };
  int cases = 0;
  int hung = 0;
  int failed = 0;
  int followed = 0;
  for (const Output& output : outputs) {
    const std::string final_path = dir_.PathOf(output.file);
    const std::string fixed_temporary = dir_.PathOf(
        DirectoryPartOf(output.file) + "." + NameOf(output.file) + ".tmp");
    for (Plant plant : {Plant::kLink, Plant::kDanglingLink, Plant::kFifo,
                        Plant::kDirectory}) {
      for (bool at_final_name : {false, true}) {
        // A directory at the output's own name is a write failure
        // (reliability_write_test).
        if (at_final_name && plant == Plant::kDirectory) continue;
        SCOPED_TRACE(output.file + ", " + PlantName(plant) +
                     (at_final_name ? " at its name" : " at .NAME.tmp"));
        ++cases;
        ResetVictim();
        std::filesystem::remove(final_path);
        const std::string planted =
            at_final_name ? final_path : fixed_temporary;
        PlantAt(planted, plant);
        const ProcessResult run = output.run();
        EXPECT_EQ(0, run.exit_code) << run.err;
        hung += run.exit_code == kHung;
        failed += run.exit_code != 0 && run.exit_code != kHung;
        followed += dir_.ReadFile("victim") != kVictimText ||
                    PathExists(dir_.PathOf("absent"));
        ExpectNothingFollowed();
        EXPECT_EQ(S_IFREG, KindAt(final_path));
        if (!at_final_name) {
          EXPECT_EQ(KindOf(plant), KindAt(planted));
          std::filesystem::remove_all(planted);
        }
        const std::string parent = DirectoryPartOf(final_path);
        EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles(parent));
      }
    }
  }
  EXPECT_EQ(35, cases);
  std::printf("%d planted names: %d runs hung, %d failed, %d followed a link\n",
              cases, hung, failed, followed);
}

// The results lock: only a regular file is opened (for reading), so a link
// or FIFO there is refused with one line, and nothing is made through a
// dangling link.
// Regression: the lock was opened for writing and created through links.
TEST_F(PlantedTest, PlantedAtTheResultsLockIsRefused) {
  for (Plant plant : {Plant::kLink, Plant::kDanglingLink, Plant::kFifo}) {
    SCOPED_TRACE(PlantName(plant));
    const std::string lock = dir_.PathOf(".RESULTS.LCK");
    ResetVictim();
    std::filesystem::remove(lock);
    PlantAt(lock, plant);
    const ProcessResult run = Run(seekwell_, {"PEOPLE", "NAME", "Smith"});
    EXPECT_EQ(100, run.exit_code) << run.err;
    EXPECT_NE(std::string::npos,
              run.err.find("runtime error: cannot lock " + lock))
        << run.err;
    ExpectNothingFollowed();
    EXPECT_EQ(KindOf(plant), KindAt(lock));
    std::filesystem::remove(lock);
  }
}

// A FIFO, a device or a directory as the data file or the schema file is
// refused at once, with a line and the code for a missing file, and left
// as it is.
// Regression: a FIFO hung Tabfill and Tabform in its open.
TEST_F(PlantedTest, InputThatIsNotARegularFileIsRefused) {
  struct Input {
    std::string tool;
    std::string file;
    int missing_code;
  };
  for (const Input& input :
       {Input{"Tabfill", "PEOPLE.QED", 1}, Input{"Tabform", "NEW.QSL", 1}}) {
    for (const char* kind : {"FIFO", "device", "directory"}) {
      SCOPED_TRACE(input.tool + ": " + kind);
      const std::string path = dir_.PathOf(input.file);
      std::filesystem::remove(path);
      if (std::string(kind) == "FIFO") {
        ASSERT_EQ(0, ::mkfifo(path.c_str(), 0644));
      } else if (std::string(kind) == "device") {
        std::filesystem::create_symlink("/dev/null", path);
      } else {
        std::filesystem::create_directory(path);
      }
      const mode_t planted = KindAt(path);
      const std::string table = input.file.substr(0, input.file.find('.'));
      const ProcessResult run = Run(ProgramPath(input.tool), {table});
      EXPECT_EQ(input.missing_code, run.exit_code) << run.out << run.err;
      EXPECT_NE(std::string::npos,
                (run.out + run.err).find(input.file + " is not a regular file"))
          << run.out << run.err;
      EXPECT_EQ(planted, KindAt(path));
      EXPECT_FALSE(PathExists(dir_.PathOf("NEW.DB")));
      std::filesystem::remove(path);
    }
  }
  EXPECT_EQ((std::vector<std::string>{"Jones|2", "Smith|1"}),
            StoredRecords(dir_.PathOf("PEOPLE")));
}

// A link, FIFO or directory at a table file or at one of its side files
// (journal, log, log index) is never opened: SQLite would wait on a FIFO
// at the journal's name for good, and write through a link. (A link at
// the table file itself is followed to the regular file it names, here
// one that is no table, and that file is only read.) Each tool reports the
// table as one it cannot open, and Tabform, whose new table would meet the
// planted file, makes no table and leaves nothing behind.
// Regression: a FIFO at the journal's name hung Seekwell (holding the
// results lock), Tabdump and Tabfill, and Tabform made its table beside it.
TEST_F(PlantedTest, PlantedAtATableFileOrBesideItIsNeverOpened) {
  dir_.WriteFile("NEW.QSL", "\"NAME\",\"C\",10,0\r\n");
  const std::string data = "\"Young\",3\r\n";
  struct Tool {
    std::string name;
    std::string table;
    std::function<ProcessResult()> run;
    std::function<void(const ProcessResult&, bool at_table_file)> check;
  };
  const std::vector<Tool> tools = {
      {"Seekwell", "PEOPLE",
       [&] {
         return Run(seekwell_, {"PEOPLE", "NAME", "Smith"});
       },
       [&](const ProcessResult& run, bool) {
         EXPECT_EQ(0, run.exit_code) << run.err;
         EXPECT_TRUE(dir_.ReadFile("RESULTS.TXT")
                         .value_or("")
                         .ends_with("\r\nPEOPLE is not a table\r\n"));
       }},
      {"Tabdump", "PEOPLE",
       [&] { return Run(ProgramPath("Tabdump"), {"PEOPLE"}); },
       [&](const ProcessResult& run, bool) {
         EXPECT_EQ(1, run.exit_code) << run.err;
         EXPECT_NE(std::string::npos,
                   run.err.find("PEOPLE ist keine Tabelle\n"))
             << run.err;
       }},
      {"Tabfill", "PEOPLE",
       [&] {
         dir_.WriteFile("PEOPLE.QED", data);
         return Run(ProgramPath("Tabfill"), {"PEOPLE"});
       },
       [&](const ProcessResult& run, bool) {
         EXPECT_EQ(4, run.exit_code) << run.err;
         EXPECT_NE(std::string::npos,
                   run.err.find(" PDOX:  12 file is not a table\n"))
             << run.err;
         EXPECT_EQ(data, dir_.ReadFile("PEOPLE.QED"));
       }},
      {"Tabform", "NEW", [&] { return Run(ProgramPath("Tabform"), {"NEW"}); },
       [&](const ProcessResult& run, bool at_table_file) {
         // Something at the table's own name is a table that exists.
         EXPECT_EQ(at_table_file ? 2 : 3, run.exit_code) << run.out;
         EXPECT_NE(std::string::npos,
                   run.out.find(at_table_file ? "Table already exists"
                                              : "Table not created"))
             << run.out;
         for (const auto& entry :
              std::filesystem::directory_iterator(dir_.Path())) {
           EXPECT_FALSE(
               entry.path().filename().string().starts_with(".NEW-new-"))
               << entry.path();
         }
       }},
  };
  int cases = 0;
  for (const Tool& tool : tools) {
    const std::string table_file = dir_.PathOf(tool.table + ".DB");
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
      for (Plant plant : {Plant::kLink, Plant::kFifo, Plant::kDirectory}) {
        SCOPED_TRACE(tool.name + ": " + PlantName(plant) + " at " + tool.table +
                     ".DB" + suffix);
        ++cases;
        ResetVictim();
        std::filesystem::remove(dir_.PathOf("RESULTS.TXT"));
        const std::string planted = table_file + suffix;
        const std::string kept = dir_.PathOf("kept");
        const bool table_there = PathExists(table_file);
        if (*suffix == '\0' && table_there) {
          std::filesystem::rename(table_file, kept);
        }
        std::filesystem::remove(planted);
        PlantAt(planted, plant);
        const ProcessResult run = tool.run();
        EXPECT_NE(kHung, run.exit_code);
        tool.check(run, *suffix == '\0');
        ExpectNothingFollowed();
        EXPECT_EQ(KindOf(plant), KindAt(planted));
        if (tool.name == "Tabform") {
          EXPECT_EQ(*suffix == '\0' ? KindOf(plant) : 0, KindAt(table_file));
        }
        std::filesystem::remove_all(planted);
        if (*suffix == '\0' && table_there) {
          std::filesystem::rename(kept, table_file);
        }
      }
    }
  }
  EXPECT_EQ(48, cases);
  EXPECT_EQ((std::vector<std::string>{"Jones|2", "Smith|1"}),
            StoredRecords(dir_.PathOf("PEOPLE")));
}

// A search waiting for the results lock, which another run holds, ends on
// a stop signal with 128 plus its number, and leaves the result files as
// they were.
// Regression: the handlers restarted the wait, so no stop signal ended it.
TEST_F(PlantedTest, StopSignalEndsTheWaitForTheResultsLock) {
  ASSERT_EQ(0, Run(seekwell_, {"PEOPLE", "NAME", "Smith"}).exit_code);
  const std::optional<std::string> results = dir_.ReadFile("RESULTS.TXT");
  const int held = ::open(dir_.PathOf(".RESULTS.LCK").c_str(), O_RDONLY);
  ASSERT_LE(0, held);
  ASSERT_EQ(0, ::flock(held, LOCK_EX));
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    Process search(seekwell_, {"PEOPLE", "NAME", "Jones"},
                   {.working_directory = dir_.Path()});
    // Still waiting after a while; whether the signal comes before the wait
    // or during it, the wait ends.
    EXPECT_FALSE(search.WaitWithin(milliseconds(300)));
    search.Signal(signal_number);
    const bool ended = search.WaitWithin(kSafetyTimeout);
    EXPECT_TRUE(ended) << "still waiting for the lock";
    if (!ended) search.Signal(SIGKILL);
    EXPECT_EQ(128 + signal_number, search.Wait()) << search.Err();
    EXPECT_EQ(results, dir_.ReadFile("RESULTS.TXT"));
    EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles(dir_.Path()));
  }
  ::close(held);
}

// An import whose console is a pipe that nobody reads blocks in a console
// write once the pipe is full (every line is refused, and shown); a stop
// signal ends it with 128 plus its number, although its exit handling
// writes to that console too. The table and the data file stay as they
// were.
// Regression: the handlers restarted the write, so no stop signal ended it.
TEST_F(PlantedTest, StopSignalEndsAToolBlockedInAConsoleWrite) {
  std::string data;
  for (int i = 0; i < 20000; ++i) {
    data += "\"" + std::string(30, 'n') + std::to_string(i) + "\",1\r\n";
  }
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    dir_.WriteFile("PEOPLE.QED", data);
    Process import(ProgramPath("Tabfill"), {"PEOPLE"},
                   {.working_directory = dir_.Path(), .err = Stream::kStalled});
    EXPECT_FALSE(import.WaitWithin(milliseconds(300)));
    import.Signal(signal_number);
    const bool ended = import.WaitWithin(kSafetyTimeout);
    EXPECT_TRUE(ended) << "still blocked in a console write";
    if (!ended) import.Signal(SIGKILL);
    EXPECT_EQ(128 + signal_number, import.Wait());
    EXPECT_EQ(data, dir_.ReadFile("PEOPLE.QED"));
  }
  EXPECT_EQ((std::vector<std::string>{"Jones|2", "Smith|1"}),
            StoredRecords(dir_.PathOf("PEOPLE")));
}

// An import that waits for a table whose write lock another program holds
// ends on a stop signal with 128 plus its number while the other program
// still holds the lock, and stores nothing. The other program gives the
// lock up after 4 s, before the import's own wait would run out (5 s): an
// import that ends only then has waited on through the stop.
// Regression: SQLite's own busy wait slept on through the stop.
TEST_F(PlantedTest, StopSignalEndsTheWaitForALockedTable) {
  sqlite3* holder = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(dir_.PathOf("PEOPLE.DB").c_str(), &holder));
  ASSERT_EQ(SQLITE_OK,
            sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
  std::mutex mutex;
  std::condition_variable done;
  bool test_done = false;
  bool released = false;
  std::thread other_program([&] {
    std::unique_lock<std::mutex> lock(mutex);
    done.wait_for(lock, std::chrono::seconds(4), [&] { return test_done; });
    released = true;
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
  });
  dir_.WriteFile("PEOPLE.QED", "\"Young\",3\r\n");
  Process import(ProgramPath("Tabfill"), {"PEOPLE"},
                 {.working_directory = dir_.Path()});
  EXPECT_FALSE(import.WaitWithin(milliseconds(300)));
  import.Signal(SIGTERM);
  const bool ended = import.WaitWithin(kSafetyTimeout);
  EXPECT_TRUE(ended) << "still waiting for the lock";
  if (!ended) import.Signal(SIGKILL);
  const int exit_code = import.Wait();
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_FALSE(released) << "ended only once the lock was given up";
    test_done = true;
  }
  done.notify_one();
  other_program.join();
  EXPECT_EQ(128 + SIGTERM, exit_code) << import.Err();
  EXPECT_EQ("\"Young\",3\r\n", dir_.ReadFile("PEOPLE.QED"));
  EXPECT_EQ((std::vector<std::string>{"Jones|2", "Smith|1"}),
            StoredRecords(dir_.PathOf("PEOPLE")));
}

// A search run by root, under a tight umask, leaves a results lock that
// the server's user (here nobody, who owns the result directory and the
// table) can still take.
// Regression: the lock was opened for writing, so root's lock file ended
// every later search as the server's user with 100.
TEST_F(PlantedTest, ResultsLockMadeByRootDoesNotLockOutTheServersUser) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root";
  ASSERT_EQ(0, ::chmod(dir_.Path().c_str(), 0755));
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    ASSERT_EQ(0, ::lchown(entry.path().c_str(), NobodyUid(), NobodyUid()));
  }
  ASSERT_EQ(0, ::chown(dir_.Path().c_str(), NobodyUid(), NobodyUid()));
  const mode_t old_mask = ::umask(077);
  const ProcessResult as_root = Run(seekwell_, {"PEOPLE", "NAME", "Smith"});
  ::umask(old_mask);
  ASSERT_EQ(0, as_root.exit_code) << as_root.err;
  const std::optional<std::string> results = dir_.ReadFile("RESULTS.TXT");
  std::filesystem::remove(dir_.PathOf("RESULTS.TXT"));
  const ProcessResult as_server =
      RunProcessWithin(kSafetyTimeout, seekwell_, {"PEOPLE", "NAME", "Smith"},
                       {.working_directory = dir_.Path(), .as_nobody = true});
  EXPECT_EQ(0, as_server.exit_code) << as_server.err;
  EXPECT_EQ(results, dir_.ReadFile("RESULTS.TXT"));
}

}  // namespace
}  // namespace gophertab::testing
