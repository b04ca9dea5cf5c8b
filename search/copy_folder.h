// The directory of the search glue's result copies: each search writes its
// copy under a hidden name of its own and, once whole, gives it its copy
// name; the copies together are kept within a budget, oldest removed
// first. Any number of glues may work in the directory at once.
//
// Beside the copies the directory holds ".COPIES", the next sequence
// number and the bytes the copies take, those being written included, and
// the locks ".COPIES.LCK" (held for the few calls that count a copy or name
// a finished one) and ".PRUNE.LCK" (held by the one glue that prunes). A
// copy counts from its beginning: its first kCopyReserveStep bytes stay in
// memory, and each step after is counted before it goes to the file; when
// named or removed the copy is settled to its size. So what a killed glue
// leaves is counted until a prune removes it.
// Counting and naming never list the directory: only a glue that finds the
// budget passed lists it, after its visitor has the answer, removes enough
// that the next ones need not, and sets the count from what it found.

#ifndef SEARCH_COPY_FOLDER_H_
#define SEARCH_COPY_FOLDER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/platform/file_system.h"
#include "common/tool_runtime.h"

namespace gophertab {

class CopyFolder {
 public:
  // directory ends in '/'. REQUIRES: budget_bytes > 0.
  CopyFolder(ToolContext& context, std::string directory, int64_t budget_bytes);
  // Removes a copy begun and not finished.
  ~CopyFolder();

  // Creates this search's copy under a hidden name, exclusively and
  // without following a link, mode 0644 whatever the umask, and counts its
  // first step. A failure is a runtime failure, as are those of Write and
  // FinishCopy.
  void BeginCopy();
  void Write(std::string_view bytes);
  int64_t BytesWritten() const { return written_; }
  // Closes the copy and gives it the name ResultCopyName makes of the
  // next sequence number and the arguments, never replacing a file there.
  // Returns that name.
  std::string FinishCopy(int64_t process_id, std::string_view table,
                         std::string_view field, std::string_view words);
  // Removes the copy begun and not finished, if any, and takes back what
  // was counted for it; failures ignored.
  void DiscardCopy();

  // When the last FinishCopy found the copies over the budget, and no other
  // glue prunes: removes the oldest copies until the rest take 15/16 of the
  // budget, and partial files older than a minute. Each kind of message
  // (young copies removed, a removal failed) is logged at most once a
  // minute. Failures are logged, never fatal.
  void PruneIfOverBudget();

 private:
  struct State {
    uint64_t sequence = 0;     // The last one handed out.
    int64_t bytes = 0;         // Taken by the copies.
    int64_t young_logged = 0;  // Seconds of the last such message.
    int64_t failure_logged = 0;
    // All that was counted for copies being written and taken back when
    // they were named or removed: a prune leaves out what was taken back
    // while it listed, which may concern copies the listing missed.
    int64_t returned = 0;
  };
  std::unique_ptr<FileLock> LockState();
  // The state; rebuilt from a listing when the file is missing or damaged.
  State ReadState();
  // The state as the file holds it; false when it is missing or damaged.
  bool ReadWholeState(State* state);
  void WriteState(const State& state);
  bool TryWriteState(const State& state, std::string_view* failed,
                     FileError* err);
  // Adds bytes to the count of the copies (under the state's lock).
  void Count(int64_t bytes);
  void WritePending();
  int64_t NowSeconds();

  ToolContext& context_;
  std::string directory_;
  int64_t budget_bytes_;
  std::unique_ptr<WritableFile> copy_;
  std::string partial_path_;
  std::string pending_;  // Written, not yet handed to copy_.
  int64_t written_ = 0;
  int64_t reserved_ = 0;  // Counted for what was handed to copy_.
  bool over_budget_ = false;
};

}  // namespace gophertab

#endif  // SEARCH_COPY_FOLDER_H_
