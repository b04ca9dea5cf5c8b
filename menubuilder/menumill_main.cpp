#include "common/tool_main.h"
#include "menubuilder/menumill.h"

int main(int argc, char** argv) {
  return gophertab::RunToolMain(
      argc, argv, gophertab::ConsoleBinding::kTerminalElseStandardError,
      nullptr, gophertab::RunMenumill);
}
