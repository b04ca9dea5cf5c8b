#include "common/tool_main.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/platform/environment.h"
#include "common/platform/file_system.h"
#include "common/platform/stop_signals.h"
#include "common/tool_runtime.h"

namespace gophertab {

int RunToolMain(int argc, char** argv, const ToolAbout& about,
                ConsoleBinding binding, LoadStep load_step,
                const std::function<void(ToolContext&)>& tool) {
  InstallStopSignalHandling();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  // Asked about itself, a tool opens, reads and writes no file.
  std::unique_ptr<Terminal> out =
      OpenPosixTerminal(ConsoleBinding::kStandardOutput);
  if (std::optional<int> answered = AnswerAboutTool(args, about, *out)) {
    return *answered;
  }
  out.reset();

  // The environment comes first: it puts /dev/null on closed standard
  // descriptors before the terminal or any file is opened.
  Environment* environment = PosixEnvironment(argc > 0 ? argv[0] : "");
  std::unique_ptr<Terminal> terminal = OpenPosixTerminal(binding, about.name);
  ToolContext context(std::move(args), PosixFileSystem(), environment,
                      terminal.get());

  std::string error_text;
  if (load_step != nullptr && !load_step(&error_text)) {
    // Written through RunTool so that the line is checked like any other;
    // no exit handling is installed yet.
    return RunTool(context, [&](ToolContext& c) {
      c.Con().WriteLine("Engine error: " + error_text);
    });
  }
  return RunTool(context, tool);
}

}  // namespace gophertab
