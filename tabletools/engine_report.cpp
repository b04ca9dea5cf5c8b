/*
 * Turns engine results into console lines. A success writes nothing, so callers can pass results
 * on unchecked; after a failure the tool goes on, except through StopOnEngineError.
 */
#include "tabletools/engine_report.h"

#include <string>

#include "common/engine/engine.h"
#include "common/text_routines.h"
#include "common/tool_runtime.h"

namespace gophertab {

void ReportEngineResult(ToolContext& context, EngineResult result) {
  if (result == kSuccess) return;
  context.Con().WriteLine(" PDOX:" + RightAligned(result, 4) + " " +
                          ErrorText(result));
}

void ReportOpenFailure(ToolContext& context) {
  const std::string line = OpenFailureLine();
  if (!line.empty()) context.Con().WriteLine(line);
}

void StopOnEngineError(ToolContext& context, EngineResult result,
                       int exit_code) {
  if (result == kSuccess) return;
  context.Con().WriteLine("Engine error: " + ErrorText(result));
  StopTool(exit_code);
}

void InstallExitHandler(ToolContext& context,
                        std::span<const ExitMessage> messages) {
  context.InstallExitHandler([&context, messages](int exit_code) {
    // Comes before the search, which returns at the first match, so the engine is shut down even
    // for an exit code without an entry, and a failed shutdown shows before the closing line.
    ReportEngineResult(context, ExitEngine());
    for (const ExitMessage& message : messages) {
      if (message.exit_code == exit_code) {
        context.Con().WriteLine(message.line);
        return;
      }
    }
  });
}

}  // namespace gophertab
