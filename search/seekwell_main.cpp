#include "common/engine/engine.h"
#include "common/platform/terminal.h"
#include "common/tool_main.h"
#include "search/seekwell.h"

int main(int argc, char** argv) {
  return gophertab::RunToolMain(
      argc, argv, gophertab::ConsoleBinding::kTerminalElseStandardError,
      &gophertab::LoadEngine, gophertab::RunSeekwell);
}
