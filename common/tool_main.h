// The body of every tool's main(): installs the stop signals' handling,
// builds the real platform objects, loads the engine where the tool uses
// one, and runs the tool.

#ifndef COMMON_TOOL_MAIN_H_
#define COMMON_TOOL_MAIN_H_

#include <functional>
#include <string>

#include "common/platform/terminal.h"
#include "common/tool_about.h"

namespace gophertab {

class ToolContext;

// The engine's load step (LoadEngine of engine.h) for tools that use it;
// tools without engine pass nullptr and never link it.
using LoadStep = bool (*)(std::string* error_text);

// The stop signals' handling is installed first of all
// (InstallStopSignalHandling), so that no stop kills the tool by its
// default action. A command line of --help or --version alone
// is then answered on standard output (AnswerAboutTool) before anything
// else is done. A failed load step writes "Engine error: " and its text on
// the console and returns 0 before the tool runs. Otherwise returns the
// tool's exit code (RunTool): 128 plus the signal number for a stop that
// came before the tool's last safe point. A stop after it leaves the
// tool's outcome, which is then complete.
int RunToolMain(int argc, char** argv, const ToolAbout& about,
                ConsoleBinding binding, LoadStep load_step,
                const std::function<void(ToolContext&)>& tool);

}  // namespace gophertab

#endif  // COMMON_TOOL_MAIN_H_
