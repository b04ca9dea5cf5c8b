// menumill's directory workers: a few threads that do the work on one
// directory each (read and check its files, compare or write its menu),
// while the thread that walks writes every console line and the progress
// row, in the order in which the work was handed out, exactly as if it had
// done the work itself one directory after another.

#ifndef MENUBUILDER_DIRECTORY_WORKERS_H_
#define MENUBUILDER_DIRECTORY_WORKERS_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/platform/file_system.h"
#include "menubuilder/path_progress.h"

namespace gophertab {

class ToolContext;

// The work on one directory, which is the current directory while it
// runs. It reports to the sink, may stop the tool (StopTool,
// RuntimeFailure) and may use context's files and environment, never its
// console.
using DirectoryWork =
    std::function<void(ToolContext& context, ProgressSink& progress)>;

// The number of workers menumill uses: 4, or fewer on a machine with
// fewer processors.
int DirectoryWorkerCount();

class DirectoryWorkers {
 public:
  // With workers of 2 or more, and threads that can have a current
  // directory of their own, that many threads are started. Otherwise each
  // piece of work runs at once in the caller's thread, over context and
  // progress. Both must outlive the object.
  DirectoryWorkers(ToolContext& context, ProgressSink& progress, int workers);
  // Work not yet begun is dropped; work in progress is waited for.
  ~DirectoryWorkers();
  DirectoryWorkers(const DirectoryWorkers&) = delete;
  DirectoryWorkers& operator=(const DirectoryWorkers&) = delete;

  // Whether work runs in worker threads (Submit then needs a handle).
  bool Parallel() const { return !threads_.empty(); }

  // Hands out work on the directory of directory (null when !Parallel():
  // the work runs now, in the current directory), named name in a
  // message. When the work is replayed, in the order of the calls, its
  // reports go to progress and then done runs in the caller's thread; a
  // stop of the work stops the tool there instead. Also replays whatever
  // is finished; waits when much is handed out.
  void Submit(std::unique_ptr<DirectoryHandle> directory, std::string name,
              DirectoryWork work, std::function<void()> done);

  // Waits for all work handed out and replays it.
  void ReplayAll();

 private:
  struct Job;
  class RecordingSink;
  class RecordingTerminal;

  void RunWorker();
  void Replay(Job& job);
  // Replays the first job, waiting for it when wait, else only when done.
  bool ReplayFirst(bool wait);

  ToolContext& context_;
  ProgressSink& progress_;
  size_t most_in_flight_ = 0;
  std::deque<std::unique_ptr<Job>> in_flight_;  // Walking thread only.

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  std::condition_variable started_;
  std::deque<Job*> queue_;  // Handed out, not begun.
  size_t reported_ = 0;     // Workers started, usable or not.
  bool unusable_ = false;   // One cannot have a directory of its own.
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace gophertab

#endif  // MENUBUILDER_DIRECTORY_WORKERS_H_
