#include "search/copy_folder.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "search/result_copies.h"

// .COPIES = "gophertab result copies 2" LF
//           sequence SP bytes SP young-logged SP failure-logged SP returned LF
// (decimal; the times in seconds since 1970). Earlier releases wrote
// "gophertab result copies 1" and no returned, which reads as 0.

namespace gophertab {

namespace {

constexpr std::string_view kStateName = ".COPIES";
constexpr std::string_view kStateLockName = ".COPIES.LCK";
constexpr std::string_view kPruneLockName = ".PRUNE.LCK";
constexpr std::string_view kStateHeading = "gophertab result copies 2\n";
constexpr std::string_view kEarlierStateHeading = "gophertab result copies 1\n";
constexpr int kCopyMode = 0644;
constexpr int kStateMode = 0600;
// The space a file takes at least: a copy is counted so before a listing
// tells its blocks.
constexpr int64_t kBlockBytes = 4096;
constexpr int64_t kLogEverySeconds = 60;

bool ReadNumber(std::string_view* text, int64_t* value) {
  const auto [end, ec] =
      std::from_chars(text->data(), text->data() + text->size(), *value);
  if (ec != std::errc() || *value < 0) return false;
  text->remove_prefix(static_cast<size_t>(end - text->data()));
  if (!text->empty() && (text->front() == ' ' || text->front() == '\n')) {
    text->remove_prefix(1);
  }
  return true;
}

// The space `bytes` take on disk, in whole blocks.
int64_t BlocksOf(int64_t bytes) {
  return (bytes + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
}

bool MayLog(int64_t last, int64_t now) {
  return now - last >= kLogEverySeconds || now < last;
}

}  // namespace

CopyFolder::CopyFolder(ToolContext& context, std::string directory,
                       int64_t budget_bytes)
    : context_(context),
      directory_(std::move(directory)),
      budget_bytes_(budget_bytes) {}

CopyFolder::~CopyFolder() { DiscardCopy(); }

void CopyFolder::BeginCopy() {
  FileError err;
  copy_ = context_.Files().CreateUnique(directory_ + "copy", kCopyMode,
                                        &partial_path_, &err);
  if (!copy_) {
    RuntimeFailure(context_, "create a file in", directory_, err.text);
  }
  if (!copy_->SetMode(kCopyMode, &err)) {
    RuntimeFailure(context_, "set the mode of", partial_path_, err.text);
  }
}

void CopyFolder::Write(std::string_view bytes) {
  pending_.append(bytes);
  written_ += static_cast<int64_t>(bytes.size());
  if (static_cast<int64_t>(pending_.size()) < kCopyReserveStep) return;
  // Counted before it goes to the file: a kill leaves no more than is
  // counted.
  const int64_t blocks = BlocksOf(static_cast<int64_t>(pending_.size()));
  Count(blocks);
  reserved_ += blocks;
  WritePending();
}

void CopyFolder::WritePending() {
  FileError err;
  if (!copy_->Write(pending_, &err)) {
    RuntimeFailure(context_, "write", partial_path_, err.text);
  }
  pending_.clear();
}

std::string CopyFolder::FinishCopy(int64_t process_id, std::string_view table,
                                   std::string_view field,
                                   std::string_view words) {
  // The last bytes are counted with the copy's name.
  WritePending();
  FileError err;
  if (!copy_->Close(&err)) {
    RuntimeFailure(context_, "write", partial_path_, err.text);
  }
  const std::unique_ptr<FileLock> lock = LockState();
  State state = ReadState();
  ++state.sequence;
  const std::string name =
      ResultCopyName(state.sequence, process_id, table, field, words);
  if (!context_.Files().RenameNoReplace(partial_path_, directory_ + name,
                                        &err)) {
    RuntimeFailure(context_, "rename", partial_path_, err.text);
  }
  copy_.reset();
  partial_path_.clear();
  const int64_t size = std::max(kBlockBytes, BlocksOf(written_));
  state.bytes = std::max<int64_t>(0, state.bytes - reserved_ + size);
  state.returned += reserved_;
  reserved_ = 0;
  WriteState(state);
  over_budget_ = state.bytes > budget_bytes_;
  return name;
}

void CopyFolder::DiscardCopy() {
  if (partial_path_.empty()) return;
  FileError err;
  if (copy_) static_cast<void>(copy_->Close(&err));
  copy_.reset();
  pending_.clear();
  // Whoever removes the partial copy takes back what was counted for it: a
  // prune that found it old has done so already.
  const bool removed = context_.Files().RemoveFile(partial_path_, &err);
  partial_path_.clear();
  const int64_t reserved = reserved_;
  reserved_ = 0;
  if (!removed || reserved == 0) return;
  std::unique_ptr<FileLock> lock = context_.Files().LockExclusive(
      directory_ + std::string(kStateLockName), &err);
  State state;
  // A state missing or damaged is rebuilt from a listing, which no longer
  // finds this copy.
  if (!lock || !ReadWholeState(&state)) return;
  state.bytes = std::max<int64_t>(0, state.bytes - reserved);
  state.returned += reserved;
  std::string_view failed;
  static_cast<void>(TryWriteState(state, &failed, &err));
}

void CopyFolder::Count(int64_t bytes) {
  const std::unique_ptr<FileLock> lock = LockState();
  State state = ReadState();
  state.bytes += bytes;
  WriteState(state);
  if (state.bytes > budget_bytes_) over_budget_ = true;
}

void CopyFolder::PruneIfOverBudget() {
  if (!over_budget_) return;
  over_budget_ = false;
  bool busy = false;
  FileError err;
  const std::unique_ptr<FileLock> prune_lock =
      context_.Files().TryLockExclusive(
          directory_ + std::string(kPruneLockName), &busy, &err);
  if (!prune_lock) {
    if (!busy) context_.Con().WriteLine("cannot prune: " + err.text);
    return;
  }
  State before;
  {
    const std::unique_ptr<FileLock> lock = LockState();
    before = ReadState();
  }
  std::vector<OwnFileFacts> files;
  if (!context_.Files().ListOwnFiles(directory_, &files, &err)) {
    context_.Con().WriteLine("cannot list " + directory_ + ": " + err.text);
    return;
  }
  const int64_t now = NowSeconds();
  const PrunePlan plan =
      PlanPrune(std::move(files), budget_bytes_ - budget_bytes_ / 16, now);
  std::string failure;
  int64_t kept_bytes = plan.kept_bytes;
  for (const std::string& name : plan.remove) {
    if (!context_.Files().RemoveFile(directory_ + name, &err) &&
        err.kind != FileErrorKind::kMissing) {
      if (failure.empty()) {
        failure = "cannot remove " + directory_ + name + ": " + err.text;
      }
      if (IsResultCopyName(name)) kept_bytes += kBlockBytes;
      if (IsPartialCopyName(name)) kept_bytes += kCopyReserveStep;
    }
  }
  const std::unique_ptr<FileLock> lock = LockState();
  State state = ReadState();
  // What was counted since the listing began is added to what it found,
  // what was taken back is not: the listing may have missed those copies
  // (named or removed before it came to them). So the count errs only
  // towards more, until the next prune.
  state.bytes = std::max<int64_t>(0, kept_bytes + (state.bytes - before.bytes) +
                                         (state.returned - before.returned));
  if (plan.young_removed > 0 && MayLog(state.young_logged, now)) {
    state.young_logged = now;
    context_.Con().WriteLine(
        "result copies younger than an hour removed: the copies outgrew "
        "GOPHERTAB_RESULTS_MIB (" +
        std::to_string(budget_bytes_ / (1024 * 1024)) + " MiB)");
  }
  if (!failure.empty() && MayLog(state.failure_logged, now)) {
    state.failure_logged = now;
    context_.Con().WriteLine(failure);
  }
  WriteState(state);
}

std::unique_ptr<FileLock> CopyFolder::LockState() {
  const std::string path = directory_ + std::string(kStateLockName);
  FileError err;
  std::unique_ptr<FileLock> lock = context_.Files().LockExclusive(path, &err);
  if (!lock) RuntimeFailure(context_, "lock", path, err.text);
  return lock;
}

CopyFolder::State CopyFolder::ReadState() {
  State state;
  if (ReadWholeState(&state)) return state;
  // Missing (the first search, or an upgrade) or damaged: what the
  // directory holds tells the bytes, and the copies' names the sequence.
  FileError err;
  std::vector<OwnFileFacts> files;
  if (!context_.Files().ListOwnFiles(directory_, &files, &err)) {
    RuntimeFailure(context_, "list directory", directory_, err.text);
  }
  // This glue's own copy is counted by this glue.
  std::erase_if(files, [&](const OwnFileFacts& file) {
    return !partial_path_.empty() && directory_ + file.name == partial_path_;
  });
  const PrunePlan found = PlanPrune(std::move(files), INT64_MAX, NowSeconds());
  return {.sequence = found.last_sequence,
          .bytes = found.kept_bytes + found.old_partial_bytes};
}

bool CopyFolder::ReadWholeState(State* whole) {
  const std::string path = directory_ + std::string(kStateName);
  FileError err;
  std::string text;
  if (std::unique_ptr<ReadableFile> file =
          context_.Files().OpenOwnFile(path, &err)) {
    char buffer[256];
    size_t got = 0;
    while (text.size() < sizeof buffer &&
           file->Read(buffer, sizeof buffer, &got, &err) && got > 0) {
      text.append(buffer, got);
    }
    static_cast<void>(file->Close(&err));
  }
  State state;
  std::string_view rest = text;
  int64_t sequence = 0;
  const bool earlier = rest.starts_with(kEarlierStateHeading);
  if (!earlier && !rest.starts_with(kStateHeading)) return false;
  rest.remove_prefix(kStateHeading.size());
  if (!ReadNumber(&rest, &sequence) || !ReadNumber(&rest, &state.bytes) ||
      !ReadNumber(&rest, &state.young_logged) ||
      !ReadNumber(&rest, &state.failure_logged) ||
      (!earlier && !ReadNumber(&rest, &state.returned)) || !rest.empty()) {
    return false;
  }
  state.sequence = static_cast<uint64_t>(sequence);
  *whole = state;
  return true;
}

void CopyFolder::WriteState(const State& state) {
  FileError err;
  std::string_view failed;
  if (!TryWriteState(state, &failed, &err)) {
    RuntimeFailure(context_, failed, directory_ + std::string(kStateName),
                   err.text);
  }
}

bool CopyFolder::TryWriteState(const State& state, std::string_view* failed,
                               FileError* err) {
  const std::string path = directory_ + std::string(kStateName);
  std::string text(kStateHeading);
  for (const int64_t value :
       {static_cast<int64_t>(state.sequence), state.bytes, state.young_logged,
        state.failure_logged, state.returned}) {
    text += std::to_string(value);
    text += ' ';
  }
  text.back() = '\n';
  std::string temporary;
  std::unique_ptr<WritableFile> file =
      context_.Files().CreateUnique(path, kStateMode, &temporary, err);
  if (!file) {
    *failed = "create a file beside";
    return false;
  }
  if (!file->Write(text, err) || !file->Close(err) ||
      !context_.Files().Rename(temporary, path, err)) {
    FileError ignored;
    static_cast<void>(context_.Files().RemoveFile(temporary, &ignored));
    *failed = "write";
    return false;
  }
  return true;
}

int64_t CopyFolder::NowSeconds() {
  return context_.Env().WallClockMicros() / 1'000'000;
}

}  // namespace gophertab
