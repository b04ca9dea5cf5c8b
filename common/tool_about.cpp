#include "common/tool_about.h"

#include "common/platform/stop_signals.h"
#include "common/tool_runtime.h"

namespace gophertab {

std::string_view ReleaseVersion() { return GOPHERTAB_VERSION; }

std::optional<int> AnswerAboutTool(const std::vector<std::string>& args,
                                   const ToolAbout& about, Terminal& out) {
  if (args.size() != 1) return std::nullopt;
  std::string text;
  if (args[0] == "--help") {
    text = about.help;
  } else if (args[0] == "--version") {
    text.append(about.name).append(" (gophertab) ");
    text.append(ReleaseVersion()).append("\n");
  } else {
    return std::nullopt;
  }
  std::string err;
  if (out.Write(text, &err) && out.Flush(&err)) return 0;
  // A stop signal cut the write short: that is the end, not a failure.
  if (const int signal_number = PendingStopSignalOfProcess()) {
    return kSignalExitCodeBase + signal_number;
  }
  WriteStandardErrorUnchecked("runtime error: cannot write " + out.Name() +
                              ": " + err + "\n");
  return kRuntimeFailureExitCode;
}

}  // namespace gophertab
