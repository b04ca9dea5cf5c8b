// What a program says about itself when its only argument is --help or
// --version: the short help on its command line, options, environment and
// exit codes, or its name and the release's version.

#ifndef COMMON_TOOL_ABOUT_H_
#define COMMON_TOOL_ABOUT_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/terminal.h"

namespace gophertab {

struct ToolAbout {
  std::string_view name;  // As the program is called: "Seekwell".
  std::string_view help;  // Whole lines, each ended by "\n".
};

// One exit code as a tool's help lists it: the code and what it means, a
// text whose lines after the first stand indented under the first.
struct HelpExitCode {
  int code;
  std::string meaning;
};

// What a tool's --help says, put together from the facts its code uses.
struct HelpParts {
  std::string_view name;       // As the program is called: "Seekwell".
  std::string_view arguments;  // Its command line after the name.
  std::string description;     // Whole lines, each ended by "\n".
  std::string environment;     // Whole lines: "Environment: none.\n".
  std::vector<HelpExitCode> exit_codes;  // The tool's own, in order.
  std::string_view failed_operation;     // What exit code 100 reports.
};

// The usage line of a tool: "usage: Seekwell table field what".
std::string UsageLine(std::string_view name, std::string_view arguments);

// The help text: the usage line and "       NAME --help | --version", an
// empty line, the description, the options --help and --version, the
// environment, then "Exit codes:" with the tool's own and the two that
// every tool shares, 100 for a failed operation and 128+N for a stop
// signal (with the numbers of SIGHUP, SIGINT and SIGTERM).
std::string HelpText(const HelpParts& parts);

// The makers' notice that the tools' banners carry.
inline constexpr std::string_view kMakersNotice = "(c) the gophertab authors";

// The version of the gophertab release that the programs belong to.
std::string_view ReleaseVersion();

// When args (without the program name) is exactly {"--help"} or
// {"--version"}: writes the help, or "Seekwell (gophertab) 1.0.0" and a
// line end, to out and answers the exit code: 0; 128 plus the signal
// number when a stop signal cut the write short; else 100 after one
// "runtime error: " line on standard error when out cannot take it.
// Any other args: nullopt, and nothing is written.
std::optional<int> AnswerAboutTool(const std::vector<std::string>& args,
                                   const ToolAbout& about, Terminal& out);

}  // namespace gophertab

#endif  // COMMON_TOOL_ABOUT_H_
