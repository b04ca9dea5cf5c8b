/*
 * Builds the text a tool shows about itself and answers a command line that asks for it. HelpText
 * starts from UsageLine and sends the tool's own exit codes, then the two shared ones, through
 * AppendExitCode, so that they line up. AnswerAboutTool does not build the help: it writes the
 * finished text held in ToolAbout, or a version line, and turns the outcome of that write into the
 * exit code.
 */
#include "common/tool_about.h"

#include <algorithm>
#include <csignal>

#include "common/platform/stop_signals.h"
#include "common/tool_runtime.h"

namespace gophertab {

std::string_view ReleaseVersion() { return GOPHERTAB_VERSION; }

namespace {

// Width of the code and the gap after it: "0" gets six spaces and "128+N" two, so both meanings
// start in the same column.
constexpr size_t kExitCodeColumn = 7;

// "  code   meaning", the meaning's later lines under its first.
void AppendExitCode(std::string_view code, std::string_view meaning,
                    std::string* help) {
  const std::string indent(2 + kExitCodeColumn, ' ');
  help->append("  ").append(code);
  // Capping the size at 6 keeps the unsigned subtraction from wrapping and leaves one space after
  // a longer code.
  help->append(kExitCodeColumn - std::min(code.size(), kExitCodeColumn - 1),
               ' ');
  size_t start = 0;
  while (start < meaning.size()) {
    // Without a further "\n" find gives npos, which min turns into the text's end. A closing "\n"
    // adds no empty line, and an empty meaning appends nothing, not even a line end.
    const size_t end = std::min(meaning.find('\n', start), meaning.size());
    if (start > 0) help->append(indent);
    help->append(meaning.substr(start, end - start)).push_back('\n');
    start = end + 1;
  }
}

std::string SignalExitCode(int signal_number, std::string_view name) {
  return std::to_string(kSignalExitCodeBase + signal_number) + " " +
         std::string(name);
}

}  // namespace

std::string UsageLine(std::string_view name, std::string_view arguments) {
  std::string line = "usage: ";
  line.append(name).append(" ").append(arguments);
  return line;
}

std::string HelpText(const HelpParts& parts) {
  std::string help = UsageLine(parts.name, parts.arguments);
  help.append("\n       ").append(parts.name).append(" --help | --version\n");
  help.append("\n").append(parts.description);
  help.append(
      "\n"
      "Options (alone on the command line):\n"
      "  --help     show this help\n"
      "  --version  show the name and version\n"
      "\n");
  help.append(parts.environment).append("\nExit codes:\n");
  for (const HelpExitCode& exit_code : parts.exit_codes) {
    AppendExitCode(std::to_string(exit_code.code), exit_code.meaning, &help);
  }
  AppendExitCode(std::to_string(kRuntimeFailureExitCode),
                 parts.failed_operation, &help);
  AppendExitCode(std::to_string(kSignalExitCodeBase) + "+N",
                 "stopped by signal N (" + SignalExitCode(SIGHUP, "SIGHUP") +
                     ", " + SignalExitCode(SIGINT, "SIGINT") + ", " +
                     SignalExitCode(SIGTERM, "SIGTERM") + ")",
                 &help);
  return help;
}

std::optional<int> AnswerAboutTool(const std::vector<std::string>& args,
                                   const ToolAbout& about, Terminal& out) {
  // Checked first, so that args[0] exists below.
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
