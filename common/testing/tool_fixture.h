// A fixture for running a tool in the test's own process: a temporary
// directory, a file system that fails the calls a test chooses and passes
// the rest to the real one, and an environment and a console that are the
// test's.

#ifndef COMMON_TESTING_TOOL_FIXTURE_H_
#define COMMON_TESTING_TOOL_FIXTURE_H_

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/ascii.h"
#include "common/testing/failing_file_system.h"
#include "common/testing/fake_environment.h"
#include "common/testing/fake_terminal.h"
#include "common/testing/temp_dir.h"
#include "common/tool_runtime.h"
#include "gtest/gtest.h"

namespace gophertab::testing {

class ToolFixture : public ::testing::Test {
 protected:
  explicit ToolFixture(bool console_is_terminal = false)
      : terminal_(console_is_terminal) {}

  // Runs tool with args through RunTool, in a context of its own over the
  // fakes: its exit code. The console is terminal, or else terminal_.
  int RunInContext(std::vector<std::string> args,
                   const std::function<void(ToolContext&)>& tool,
                   FakeTerminal* terminal = nullptr) {
    ToolContext context(std::move(args), &files_, &environment_,
                        terminal != nullptr ? terminal : &terminal_);
    return RunTool(context, tool);
  }

  ServedModes served_modes_;
  TempDir dir_;
  FailingFileSystem files_;
  FakeEnvironment environment_;
  FakeTerminal terminal_;
};

}  // namespace gophertab::testing

#endif  // COMMON_TESTING_TOOL_FIXTURE_H_
