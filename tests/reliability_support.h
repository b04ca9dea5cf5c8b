// Support for the reliability tests: programs started with their standard
// streams closed, on /dev/full or captured in files, as another user, under
// a wrapper (fiu-run), and signalled while they run; tables made and read
// back through the engine; SQLite's own integrity check.

#ifndef TESTS_RELIABILITY_SUPPORT_H_
#define TESTS_RELIABILITY_SUPPORT_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gophertab::testing {

// Where a standard output or error stream of a child goes.
enum class Stream { kCaptured, kClosed, kDevFull };

struct Launch {
  std::string program;  // A path.
  std::vector<std::string> args = {};
  std::string working_directory = "";  // "" for the test's own.
  std::vector<std::pair<std::string, std::string>> set_variables = {};
  Stream out = Stream::kCaptured;
  Stream err = Stream::kCaptured;
  // Runs the program as the user nobody (the test must run as root).
  bool as_nobody = false;
  // Put in front of the program: {"fiu-run", "-x", "-c", "..."}.
  std::vector<std::string> wrapper = {};
};

// A started program. Standard input is /dev/null; it runs in a session of
// its own, without a controlling terminal, so its console is standard
// error (Tabform's is standard output).
class Child {
 public:
  explicit Child(const Launch& launch);
  ~Child();  // Kills and reaps a child that was not waited for.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  void Signal(int signal_number);
  // Waits for the end: the exit code, or 128 plus the number of the signal
  // that ended it.
  int Wait();
  // False once the child has ended (Wait then answers at once).
  bool Running();
  // What the child wrote, once it has ended (captured streams only).
  std::string Out() const;
  std::string Err() const;

 private:
  pid_t pid_ = -1;
  int exit_code_ = -1;  // Once reaped.
  std::string out_path_;
  std::string err_path_;
};

// Runs to the end; the exit code. *err (if given) gets standard error, *out
// standard output.
int RunToEnd(const Launch& launch, std::string* err = nullptr,
             std::string* out = nullptr);

// Whether fiu-run and its POSIX preload library are installed.
bool HaveFiuRun();
bool RunningAsRoot();
uid_t NobodyUid();

// A keyed table (field 1 the key) of the given field names and types,
// made through the engine. REQUIRES: the engine is loaded and not started.
void MakeTable(const std::string& table, const std::vector<std::string>& names,
               const std::vector<std::string>& types, int key_count);

// Appends records, each a list of field values: texts for "A" fields,
// decimal numbers for the others. REQUIRES: the engine is loaded and not
// started.
void StoreRecords(const std::string& table,
                  const std::vector<std::vector<std::string>>& records);

// Every stored record, in table order, one line each: the fields' values
// ("A" texts as they are, other fields as GetLong gives them) joined by
// '|'. REQUIRES: the engine is loaded and not started.
std::vector<std::string> StoredRecords(const std::string& table);

// SQLite's "PRAGMA integrity_check" on a table's file: "ok" when sound.
std::string IntegrityCheck(const std::string& table_file);

// Makes chosen-name directories of any depth and removes them again, where
// a path would be longer than the system allows.
void MakeDeepDirectories(const std::string& top, const std::string& name,
                         int depth);
void RemoveTree(const std::string& path);

// Whether a file exists (any kind, a dangling link included).
bool PathExists(const std::string& path);

}  // namespace gophertab::testing

#endif  // TESTS_RELIABILITY_SUPPORT_H_
