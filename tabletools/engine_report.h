// How the table tools report engine results, and the exit handling of the
// two loading tools.

#ifndef TABLETOOLS_ENGINE_REPORT_H_
#define TABLETOOLS_ENGINE_REPORT_H_

#include <span>
#include <string_view>

#include "common/engine/engine_result.h"

namespace gophertab {

class ToolContext;

// For a non-zero result writes the console line " PDOX:", the code
// right-aligned in 4 columns, a blank and ErrorText(result). Returns; the
// tool goes on. Writes nothing for 0.
void ReportEngineResult(ToolContext& context, EngineResult result);

// Writes the engine's OpenFailureLine after a failed OpenTable, if it
// has one.
void ReportOpenFailure(ToolContext& context);

// For a non-zero result writes "Engine error: " and ErrorText(result), then
// stops the tool with exit_code (without shutting the engine down).
void StopOnEngineError(ToolContext& context, EngineResult result,
                       int exit_code);

// One entry of a tool's table of closing lines.
struct ExitMessage {
  int exit_code;
  std::string_view line;
};

// Installs the ExitHandler of the loading tools: on every way out it calls
// ExitEngine and reports its result, then writes the line of messages for
// the exit code, if there is one. messages must outlive the tool.
void InstallExitHandler(ToolContext& context,
                        std::span<const ExitMessage> messages);

}  // namespace gophertab

#endif  // TABLETOOLS_ENGINE_REPORT_H_
