// How a tool runs and ends. A tool is a function over a ToolContext, run by
// RunTool. It ends by returning (exit code 0), by StopTool(code) from any
// depth, by RuntimeFailure (exit code 100), or by a stop signal noticed at a
// safe point (exit code 128 plus the signal number). On every way out the
// installed exit handlers run exactly once, newest first, and RunTool
// returns the exit code for main.

#ifndef COMMON_TOOL_RUNTIME_H_
#define COMMON_TOOL_RUNTIME_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/platform/environment.h"
#include "common/platform/file_system.h"

namespace gophertab {

inline constexpr int kRuntimeFailureExitCode = 100;
inline constexpr int kSignalExitCodeBase = 128;

class ToolContext {
 public:
  // None is owned; all must outlive the context.
  ToolContext(std::vector<std::string> args, FileSystem* files,
              Environment* environment, Terminal* terminal)
      : args_(std::move(args)),
        files_(files),
        environment_(environment),
        console_(terminal, this) {}

  // The command-line arguments, without the program name.
  const std::vector<std::string>& Args() const { return args_; }
  FileSystem& Files() { return *files_; }
  Environment& Env() { return *environment_; }
  Console& Con() { return console_; }

  // Puts handler in front of the chain; it runs before those installed
  // earlier. It receives the exit code with which the tool is ending.
  void InstallExitHandler(std::function<void(int exit_code)> handler);

 private:
  friend int RunTool(ToolContext&, const std::function<void(ToolContext&)>&);
  std::vector<std::string> args_;
  FileSystem* files_;
  Environment* environment_;
  Console console_;
  std::vector<std::function<void(int)>> exit_handlers_;
};

// Runs tool, then the exit handlers, then flushes the console. A handler
// that stops (StopTool, RuntimeFailure) gives the new exit code; the
// handlers after it still run. A console that cannot be flushed at the end
// makes the exit code 100 unless it is already non-zero. Any other
// exception that leaves the tool or a handler is a runtime failure too: one
// "runtime error: " line with its text, exit code 100.
int RunTool(ToolContext& context,
            const std::function<void(ToolContext&)>& tool);

// Leaves the tool at once with the exit code. Only inside RunTool.
[[noreturn]] void StopTool(int exit_code);

// Writes one console line naming the operation, the file and the system's
// reason ("runtime error: cannot write RESULTS.TXT: No space left on
// device") and stops with exit code 100. Once a stop signal has arrived,
// which cuts a waiting call short, it stops as StopIfSignalled instead.
[[noreturn]] void RuntimeFailure(ToolContext& context,
                                 std::string_view operation,
                                 std::string_view file,
                                 std::string_view reason);

// A safe point: stops with 128 plus the signal number when SIGINT, SIGTERM
// or SIGHUP has arrived.
void StopIfSignalled(ToolContext& context);

}  // namespace gophertab

#endif  // COMMON_TOOL_RUNTIME_H_
