/*
 * Starts menumill as a console tool: main builds the help text, which must outlive the run, and
 * RunToolMain gets a callback that runs the menu walk with DirectoryWorkerCount() workers.
 */
#include <string>

#include "common/platform/terminal.h"
#include "common/tool_about.h"
#include "common/tool_main.h"
#include "menubuilder/directory_workers.h"
#include "menubuilder/menumill.h"

int main(int argc, char** argv) {
  const std::string help = gophertab::MenumillHelp();
  const gophertab::ToolAbout about = {"menumill", help};
  return gophertab::RunToolMain(
      argc, argv, about, gophertab::ConsoleBinding::kTerminalElseStandardError,
      nullptr, [](gophertab::ToolContext& context) {
        gophertab::RunMenumillWithWorkers(context,
                                          gophertab::DirectoryWorkerCount());
      });
}
