#include "common/engine/engine.h"
#include "common/tool_main.h"
#include "tabletools/tabform.h"

int main(int argc, char** argv) {
  return gophertab::RunToolMain(argc, argv,
                                gophertab::ConsoleBinding::kStandardOutput,
                                &gophertab::LoadEngine, gophertab::RunTabform);
}
