// Running another program and waiting for it, for the search glue that
// starts Seekwell: the one place where a process is started.

#ifndef COMMON_PLATFORM_PROGRAM_RUN_H_
#define COMMON_PLATFORM_PROGRAM_RUN_H_

#include <string>
#include <vector>

namespace gophertab {

struct ProgramRun {
  std::string program;            // Path of the program file, run as it is.
  std::vector<std::string> args;  // Without the program name.
  std::string directory;          // Its current directory.
};

struct ProgramEnd {
  // The exit code, or -1 when a signal ended it.
  int exit_code = -1;
  int signal_number = 0;  // The signal that ended it, else 0.
  // What it wrote on standard error, its first 64 KiB.
  std::string standard_error;
};

// Runs the program in a session of its own, so that it has no controlling
// terminal and its console is its standard error, with standard input and
// output on /dev/null and the environment of this process; waits for its
// end. False with *err set when it cannot be started: the directory
// ("cannot enter DIR: reason") or the program ("cannot run PROGRAM:
// reason").
bool RunProgram(const ProgramRun& run, ProgramEnd* end, std::string* err);

}  // namespace gophertab

#endif  // COMMON_PLATFORM_PROGRAM_RUN_H_
