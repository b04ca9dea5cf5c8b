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
