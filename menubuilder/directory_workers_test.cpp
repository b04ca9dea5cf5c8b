/*
 * Checks that a failing job ends the run at the same place whether jobs run in the caller's thread
 * or in workers. Forty jobs each report a path and a line, and one of them fails between the two.
 * The sink and the completion callbacks append to one event list, so a single comparison covers
 * their order as well as their content.
 */
#include "menubuilder/directory_workers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testing/fake_environment.h"
#include "common/testing/fake_terminal.h"
#include "common/testing/temp_dir.h"
#include "common/tool_runtime.h"

namespace gophertab {
namespace {

// What the walking thread was given, in order.
class ListSink : public ProgressSink {
 public:
  void Show(std::string_view path) override {
    events.push_back("show " + std::string(path));
  }
  void WriteMessageLine(std::string_view text) override {
    events.push_back("line " + std::string(text));
  }
  std::vector<std::string> events;
};

// Work that stops the tool, handed out amid other work, stops it where one
// thread would: after the reports of all work before it and its own, and
// before any report or completion of the work after it.
TEST(DirectoryWorkersTest, AStopIsReplayedInItsPlace) {
  testing::TempDir dir;
  testing::FakeEnvironment environment;
  // One worker runs the jobs inside Submit. Two and four allow 16 and 32 jobs in flight, fewer
  // than the 40 submitted, so the waiting in Submit can be reached too.
  for (int workers : {1, 2, 4}) {
    // The first job, one in the middle and the last.
    for (int stopping : {0, 7, 39}) {
      testing::FakeTerminal terminal(/*is_terminal=*/false);
      ToolContext context({}, PosixFileSystem(), &environment, &terminal);
      ListSink sink;
      const int exit_code = RunTool(context, [&](ToolContext& c) {
        DirectoryWorkers pool(c, sink, workers);
        for (int job = 0; job < 40; ++job) {
          FileError err;
          std::unique_ptr<DirectoryHandle> handle;
          if (pool.Parallel()) {
            // Each job owns its handle, although all of them open the same directory.
            handle = c.Files().OpenDirectory(dir.Path(), &err);
            ASSERT_TRUE(handle) << err.text;
          }
          const std::string name = std::to_string(job);
          pool.Submit(
              std::move(handle), name,
              [=](ToolContext& work_context, ProgressSink& progress) {
                progress.Show(name);
                if (job == stopping) {
                  // Falls between the two reports, so the stopping job leaves its path but no
                  // "done" line.
                  RuntimeFailure(work_context, "read", "F" + name,
                                 "Input/output error");
                }
                progress.WriteMessageLine("done " + name);
              },
              [&sink, name] { sink.events.push_back("completed " + name); });
        }
        pool.ReplayAll();
      });
      // The stop has to reach RunTool in the calling thread, even when a worker raised it.
      EXPECT_EQ(kRuntimeFailureExitCode, exit_code);
      std::vector<std::string> expected;
      // With stopping at 7, jobs 0 to 6 give three events each, 21 in all, and "show 7" is the
      // 22nd and last.
      for (int job = 0; job < stopping; ++job) {
        const std::string name = std::to_string(job);
        expected.insert(expected.end(), {"show " + name, "line done " + name,
                                         "completed " + name});
      }
      expected.push_back("show " + std::to_string(stopping));
      EXPECT_EQ(expected, sink.events) << workers << " workers";
      // The exact match also shows that the message is written once.
      EXPECT_EQ("runtime error: cannot read F" + std::to_string(stopping) +
                    ": Input/output error\n",
                terminal.Transcript())
          << workers << " workers";
    }
  }
}

}  // namespace
}  // namespace gophertab
