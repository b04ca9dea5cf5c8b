#include "common/tool_runtime.h"

#include <exception>
#include <utility>

namespace gophertab {

namespace {

// Thrown by StopTool and caught only by RunTool, so that a stop from any
// depth unwinds the tool (running destructors) to one place.
class ToolStop {
 public:
  explicit ToolStop(int exit_code) : exit_code_(exit_code) {}
  int ExitCode() const { return exit_code_; }

 private:
  int exit_code_;
};

// Runs step; answers exit_code when it returns, else the code it stopped
// with. Any other exception leaving a step is a runtime failure, so that
// the exit handling still runs.
template <typename Step>
int RunStep(ToolContext& context, int exit_code, Step step) {
  try {
    step();
    return exit_code;
  } catch (const ToolStop& stop) {
    return stop.ExitCode();
  } catch (const std::exception& e) {
    context.Con().WriteLineUnchecked(std::string("runtime error: ") + e.what());
    return kRuntimeFailureExitCode;
  }
}

}  // namespace

void ToolContext::InstallExitHandler(
    std::function<void(int exit_code)> handler) {
  exit_handlers_.push_back(std::move(handler));
}

int RunTool(ToolContext& context,
            const std::function<void(ToolContext&)>& tool) {
  int exit_code = RunStep(context, 0, [&] { tool(context); });
  // Each handler leaves the chain before it runs, so that it runs once even
  // when it stops; the rest of the chain runs after it.
  while (!context.exit_handlers_.empty()) {
    std::function<void(int)> handler = std::move(context.exit_handlers_.back());
    context.exit_handlers_.pop_back();
    exit_code = RunStep(context, exit_code, [&] { handler(exit_code); });
  }
  int flush_code = RunStep(context, exit_code, [&] { context.Con().Flush(); });
  return exit_code != 0 ? exit_code : flush_code;
}

void StopTool(int exit_code) { throw ToolStop(exit_code); }

void RuntimeFailure(ToolContext& context, std::string_view operation,
                    std::string_view file, std::string_view reason) {
  // A stop signal cuts a waiting call short, and that failure is the stop.
  StopIfSignalled(context);
  std::string line = "runtime error: cannot ";
  line.append(operation);
  line.push_back(' ');
  line.append(file);
  line.append(": ");
  line.append(reason);
  context.Con().WriteLineUnchecked(line);
  StopTool(kRuntimeFailureExitCode);
}

void StopIfSignalled(ToolContext& context) {
  int signal_number = context.Env().PendingStopSignal();
  if (signal_number != 0) StopTool(kSignalExitCodeBase + signal_number);
}

}  // namespace gophertab
