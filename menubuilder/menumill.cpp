#include "menubuilder/menumill.h"

#include <optional>
#include <string>
#include <vector>

#include "common/menu_line.h"
#include "common/platform/paths.h"
#include "common/tool_about.h"
#include "common/tool_runtime.h"
#include "menubuilder/directory_walk.h"
#include "menubuilder/menu_file.h"
#include "menubuilder/path_progress.h"

namespace gophertab {

namespace {

constexpr int kNoHostExitCode = 1;
constexpr int kBadHostExitCode = 1;
constexpr int kBadPortExitCode = 1;
constexpr int kUnknownOptionExitCode = 1;
constexpr std::string_view kUsageLine = "usage: menumill <fname> [<fname>]";

// Takes the options in front of the start directory into *request and
// returns the index of the first argument after them. An argument that
// begins with '-' and is longer than "-" is a group of option letters; "--"
// ends the options. An unknown letter writes its option and the usage line
// and stops with exit code 1.
size_t TakeOptions(ToolContext& context, MenuRequest* request) {
  const std::vector<std::string>& args = context.Args();
  size_t next = 0;
  for (; next < args.size(); ++next) {
    const std::string& arg = args[next];
    if (arg == "--") return next + 1;
    if (arg.size() < 2 || arg[0] != '-') break;
    for (char letter : std::string_view(arg).substr(1)) {
      if (letter == 'd') {
        request->directory_entries = true;
      } else if (letter == 't') {
        request->item_types = true;
      } else {
        context.Con().WriteLine("unknown option: " +
                                ConsoleText(std::string("-") + letter));
        context.Con().WriteLine(kUsageLine);
        StopTool(kUnknownOptionExitCode);
      }
    }
  }
  return next;
}

}  // namespace

void RunMenumill(ToolContext& context) {
  Console& console = context.Con();
  console.WriteLine("Menumill vers 1.04 from 13-FEB-93 " +
                    std::string(kMakersNotice));

  std::optional<std::string> host_address = context.Env().Variable("MYIP");
  if (!host_address || host_address->empty()) {
    console.WriteLine("You must set MYIP in environment");
    StopTool(kNoHostExitCode);
  }
  if (!FitsHost(*host_address)) {
    console.WriteLine("MYIP must not hold control characters (TAB, CR, LF), "
                      "not \"" + *host_address + "\"");
    StopTool(kBadHostExitCode);
  }
  std::optional<std::string> port = PortFromEnvironment(context.Env());
  if (!port) {
    console.WriteLine("MYPORT must be a port number from 1 to 65535, not \"" +
                      ConsoleText(*context.Env().Variable("MYPORT")) + "\"");
    StopTool(kBadPortExitCode);
  }

  MenuRequest request;
  const size_t first_operand = TakeOptions(context, &request);
  const std::vector<std::string>& args = context.Args();
  if (first_operand == args.size()) {
    console.WriteLine(kUsageLine);
    console.WriteLine("");
    return;
  }

  std::string saved_directory;
  FileError err;
  if (!context.Files().CurrentDirectory(&saved_directory, &err)) {
    RuntimeFailure(context, "get", "the current directory", err.text);
  }
  request.host_address = *host_address;
  request.port = *port;
  request.patterns.assign(args.begin() + first_operand + 1, args.end());
  const std::string& start = args[first_operand];
  // An empty argument names no directory, not the current one.
  std::string full_path = start.empty() ? "" : FullPath(saved_directory, start);

  PathProgress progress(&context);
  WalkDirectory(context, request, start + "/", full_path, progress);
  if (!context.Files().ChangeDirectory(saved_directory, &err)) {
    RuntimeFailure(context, "change directory to", saved_directory, err.text);
  }
  progress.Finish();
  console.WriteLine("");
}

}  // namespace gophertab
