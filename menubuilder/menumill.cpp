#include "menubuilder/menumill.h"

#include <optional>
#include <string>
#include <vector>

#include "common/platform/paths.h"
#include "common/tool_runtime.h"
#include "menubuilder/directory_walk.h"
#include "menubuilder/menu_file.h"
#include "menubuilder/path_progress.h"

namespace gophertab {

namespace {

constexpr int kNoHostExitCode = 1;
constexpr std::string_view kMakersNotice = "(c) the gophertab authors";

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

  const std::vector<std::string>& args = context.Args();
  if (args.empty()) {
    console.WriteLine("usage: menumill <fname> [<fname>]");
    console.WriteLine("");
    return;
  }

  std::string saved_directory;
  std::string err;
  if (!context.Files().CurrentDirectory(&saved_directory, &err)) {
    RuntimeFailure(context, "get", "the current directory", err);
  }
  MenuRequest request;
  request.host_address = *host_address;
  request.patterns.assign(args.begin() + 1, args.end());
  const std::string& start = args[0];
  // An empty argument names no directory, not the current one.
  std::string full_path = start.empty() ? "" : FullPath(saved_directory, start);

  PathProgress progress(&context);
  WalkDirectory(context, request, start + "/", full_path, progress);
  if (!context.Files().ChangeDirectory(saved_directory, &err)) {
    RuntimeFailure(context, "change directory to", ConsoleText(saved_directory),
                   err);
  }
  progress.Finish();
  console.WriteLine("");
}

}  // namespace gophertab
