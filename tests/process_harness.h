// Runs the built programs as separate processes for the process-level
// tests: in a directory of the test's choice, in a new session without a
// controlling terminal (so the console goes to standard error), with
// standard input from /dev/null.

#ifndef TESTS_PROCESS_HARNESS_H_
#define TESTS_PROCESS_HARNESS_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gophertab::testing {

struct ProcessOptions {
  std::string working_directory;  // "" for the test's own.
  // Variables set (or replaced) in the inherited environment, and removed.
  std::vector<std::pair<std::string, std::string>> set_variables;
  std::vector<std::string> unset_variables;
};

struct ProcessResult {
  int exit_code = -1;  // 128 plus the signal number when killed by one.
  std::string out;     // Standard output.
  std::string err;     // Standard error.
};

// Runs program (a path) with args and waits for it.
ProcessResult RunProcess(const std::string& program,
                         const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// The full path of a built program: <build dir>/bin/<name>.
std::string ProgramPath(const std::string& name);

// Whole files as bytes; ReadFileBytes gives nullopt for a missing file.
std::optional<std::string> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace gophertab::testing

#endif  // TESTS_PROCESS_HARNESS_H_
