/*
 * Runs pieces of work on worker threads while their visible effects appear in the order of
 * submission. Submit puts each Job into in_flight_, which owns it, and a bare pointer to it into
 * queue_, from which a worker takes it. The worker records reports, console text and a possible
 * stop in the Job, then marks it finished. The submitting thread takes jobs from the front of
 * in_flight_ and replays them, ending with the completion callback or the stop. Without threads,
 * Submit runs work and callback directly.
 */
#include "menubuilder/directory_workers.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "common/platform/threads.h"
#include "common/tool_runtime.h"

namespace gophertab {

namespace {

constexpr int kMostWorkers = 4;
// How many directories may be handed out per worker before the walk
// waits: enough to keep every worker busy, little enough to hold.
constexpr size_t kJobsPerWorker = 8;

}  // namespace

int DirectoryWorkerCount() {
  // With one usable processor this gives 1, below the 2 from which the constructor starts threads.
  return std::min(kMostWorkers, UsableProcessorCount());
}

// What a piece of work reported, in order: paths shown and lines.
struct DirectoryWorkers::Job {
  std::unique_ptr<DirectoryHandle> directory;
  std::string name;
  DirectoryWork work;
  std::function<void()> done;
  struct Report {
    bool is_line;
    std::string text;
  };
  std::vector<Report> reports;
  // What the worker's console took: the line of a runtime failure.
  std::string console_text;
  // The exception that ended the work, null if it returned normally.
  std::exception_ptr stop;
  bool finished = false;  // Guarded by mutex_.
};

class DirectoryWorkers::RecordingSink : public ProgressSink {
 public:
  // Texts are copied into the job, since the views passed in need not live until the replay.
  explicit RecordingSink(Job* job) : job_(job) {}
  void Show(std::string_view path) override {
    job_->reports.push_back({false, std::string(path)});
  }
  void WriteMessageLine(std::string_view text) override {
    job_->reports.push_back({true, std::string(text)});
  }

 private:
  Job* job_;
};

// A worker's console: it keeps what it is given for the replay.
class DirectoryWorkers::RecordingTerminal : public Terminal {
 public:
  void SetJob(Job* job) { job_ = job; }
  bool IsTerminal() const override { return false; }
  const std::string& Name() const override { return name_; }
  bool Write(std::string_view text, std::string*) override {
    job_->console_text.append(text);
    return true;
  }
  bool Flush(std::string*) override { return true; }
  bool CursorRow(int* row, std::string*) override {
    *row = 1;
    return true;
  }
  bool MoveCursor(int, int, std::string*) override { return true; }
  bool ClearToLineEnd(std::string*) override { return true; }

 private:
  Job* job_ = nullptr;
  std::string name_ = "directory worker";
};

DirectoryWorkers::DirectoryWorkers(ToolContext& context, ProgressSink& progress,
                                   int workers)
    : context_(context), progress_(progress) {
  if (workers < 2) return;
  for (int i = 0; i < workers; ++i) {
    threads_.emplace_back([this] { RunWorker(); });
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Waits until every thread has reported, so that the choice between workers and the caller's
  // thread is made before any work is submitted.
  started_.wait(lock, [&] { return reported_ == threads_.size(); });
  if (!unusable_) {
    // For example, 4 threads allow 8 * 4 = 32 jobs that are not yet replayed.
    most_in_flight_ = kJobsPerWorker * threads_.size();
    return;
  }
  // A thread that cannot have a directory of its own would move every
  // other: the work runs in the caller's thread instead.
  closing_ = true;
  // Workers need mutex_ to see closing_, so joining them with it held would deadlock.
  lock.unlock();
  work_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  // An empty threads_ is what makes Parallel() false from here on.
  threads_.clear();
}

DirectoryWorkers::~DirectoryWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    // Drops bare pointers only; the jobs stay in in_flight_, which outlives the threads joined
    // below.
    queue_.clear();
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void DirectoryWorkers::RunWorker() {
  std::string err;
  const bool usable = GiveThreadItsOwnCurrentDirectory(&err);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++reported_;
    if (!usable) unusable_ = true;
  }
  started_.notify_all();
  if (!usable) return;
  RecordingTerminal terminal;
  // Files and environment are shared with the caller's context, so several threads may call them
  // at once; the console is the worker's own.
  ToolContext context({}, &context_.Files(), &context_.Env(), &terminal);
  for (;;) {
    Job* job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_ready_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      if (closing_) return;
      job = queue_.front();
      queue_.pop_front();
    }
    terminal.SetJob(job);
    RecordingSink sink(job);
    try {
      FileError failure;
      if (!job->directory->MakeCurrent(&failure)) {
        RuntimeFailure(context, "change directory to", job->name, failure.text);
      }
      job->work(context, sink);
    } catch (...) {
      // An exception leaving the thread's function would end the process, so it is kept for the
      // submitting thread.
      job->stop = std::current_exception();
    }
    // Released before the job counts as finished, so that a job waiting for its replay holds no
    // directory handle.
    job->directory.reset();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set last and under mutex_: a thread that reads true there also sees the reports, text and
      // stop, which were written without the lock.
      job->finished = true;
    }
    work_done_.notify_all();
  }
}

void DirectoryWorkers::Submit(std::unique_ptr<DirectoryHandle> directory,
                              std::string name, DirectoryWork work,
                              std::function<void()> done) {
  if (!Parallel()) {
    work(context_, progress_);
    done();
    return;
  }
  while (in_flight_.size() >= most_in_flight_) ReplayFirst(/*wait=*/true);
  auto job = std::make_unique<Job>();
  job->directory = std::move(directory);
  job->name = std::move(name);
  job->work = std::move(work);
  job->done = std::move(done);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The pointer stays valid when the owner is moved into in_flight_ below, as the Job itself
    // does not move.
    queue_.push_back(job.get());
  }
  in_flight_.push_back(std::move(job));
  work_ready_.notify_one();
  while (ReplayFirst(/*wait=*/false)) {
  }
}

void DirectoryWorkers::ReplayAll() {
  while (ReplayFirst(/*wait=*/true)) {
  }
}

bool DirectoryWorkers::ReplayFirst(bool wait) {
  // Looks at the oldest job only: if the second is finished but the first is not, the second has
  // to wait, which keeps the order.
  if (in_flight_.empty()) return false;
  Job& first = *in_flight_.front();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!first.finished) {
      if (!wait) return false;
      work_done_.wait(lock, [&] { return first.finished; });
    }
  }
  // Taken off the deque before the replay, so that a stop thrown from it does not leave the job to
  // be replayed again.
  std::unique_ptr<Job> job = std::move(in_flight_.front());
  in_flight_.pop_front();
  Replay(*job);
  return true;
}

void DirectoryWorkers::Replay(Job& job) {
  for (const Job::Report& report : job.reports) {
    if (report.is_line) {
      progress_.WriteMessageLine(report.text);
    } else {
      progress_.Show(report.text);
    }
  }
  std::string_view console = job.console_text;
  while (!console.empty()) {
    // "a\nb" gives the lines "a" and "b"; a last line without a newline ends at the end of the
    // text.
    const size_t end = std::min(console.find('\n'), console.size());
    context_.Con().WriteLineUnchecked(console.substr(0, end));
    console.remove_prefix(std::min(end + 1, console.size()));
  }
  // Comes after the job's own output and skips done, so a stopped job never counts as completed.
  if (job.stop) std::rethrow_exception(job.stop);
  job.done();
}

}  // namespace gophertab
