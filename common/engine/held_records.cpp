#include "common/engine/held_records.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <queue>

namespace gophertab {

namespace {

// A record's bytes: its size after this word (uint32), its number (int32),
// the note's size (uint32) and the note, then each field in field order: a
// text as its size (uint16) and bytes, any other value as its double.
constexpr size_t kSizeBytes = 4;
constexpr size_t kHeaderBytes = 12;

template <typename T>
T Load(const char* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

template <typename T>
void Append(std::string* bytes, T value) {
  bytes->append(reinterpret_cast<const char*>(&value), sizeof value);
}

size_t RecordBytes(const char* record) {
  return kSizeBytes + Load<uint32_t>(record);
}

const char* FieldsOf(const char* record) {
  return record + kHeaderBytes + Load<uint32_t>(record + 8);
}

// An order-keeping map of a double onto an unsigned number.
uint64_t OrderedBits(double number) {
  uint64_t bits = 0;
  std::memcpy(&bits, &number, sizeof bits);
  return (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
}

// A file for runs that no other process can open: made under TMPDIR (or
// /tmp) and unlinked at once. nullptr when there is none.
std::FILE* OpenRunsFile() {
  const char* directory = std::getenv("TMPDIR");
  std::string path =
      directory != nullptr && *directory != '\0' ? directory : "/tmp";
  path += "/.gophertab-sort-XXXXXX";
  const int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  unlink(path.c_str());
  std::FILE* file = fdopen(fd, "w+b");
  if (file == nullptr) close(fd);
  return file;
}

// Bytes of a run read at a time.
constexpr size_t kRunChunk = 256 * 1024;

}  // namespace

// Reads one run of the runs file a chunk at a time; the record it stands on
// lies whole in its buffer.
class HeldRecords::RunReader {
 public:
  RunReader(std::FILE* file, long offset, long length)
      : fd_(fileno(file)), next_(offset), end_(offset + length) {}

  // False when the run is read to its end, or cannot be read (failed()).
  bool Load() {
    while (!Whole() && next_ < end_ && !failed_) Refill();
    return !failed_ && at_ < buffer_.size();
  }
  bool failed() const { return failed_; }
  const char* Current() const { return buffer_.data() + at_; }
  void Next() { at_ += RecordBytes(Current()); }

 private:
  // Whether the record at at_ lies whole in the buffer.
  bool Whole() const {
    const size_t left = buffer_.size() - at_;
    return left >= kSizeBytes && left >= RecordBytes(Current());
  }

  // Reads on, after what is left of the buffer: a chunk, or as much more
  // as the record at at_ needs.
  void Refill() {
    buffer_.erase(0, at_);
    at_ = 0;
    size_t want = kRunChunk;
    if (buffer_.size() >= kSizeBytes) {
      want = std::max(want, RecordBytes(buffer_.data()) - buffer_.size());
    }
    want = std::min<size_t>(want, static_cast<size_t>(end_ - next_));
    const size_t had = buffer_.size();
    buffer_.resize(had + want);
    size_t got = 0;
    while (got < want) {
      const ssize_t n = pread(fd_, buffer_.data() + had + got, want - got,
                              next_ + static_cast<long>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed_ = true;
        buffer_.resize(had + got);
        return;
      }
      got += static_cast<size_t>(n);
    }
    next_ += static_cast<long>(want);
  }

  int fd_;
  long next_;
  long end_;
  std::string buffer_;
  size_t at_ = 0;
  bool failed_ = false;
};

HeldRecords::HeldRecords(const TableLayout& layout, size_t memory_bound)
    : layout_(layout), memory_bound_(memory_bound) {}

HeldRecords::~HeldRecords() { Clear(); }

uint64_t HeldRecords::Prefix(const std::vector<FieldValue>& values) const {
  if (!Keyed()) return 0;
  if (layout_.fields[0].type.kind != FieldKind::kAlpha) {
    return OrderedBits(values[0].number);
  }
  // The first eight bytes, big-endian, a shorter text padded with zeros:
  // texts compare byte by byte, a prefix before its extensions.
  uint64_t prefix = 0;
  const std::string& text = values[0].text;
  for (size_t i = 0; i < 8; ++i) {
    prefix <<= 8;
    if (i < text.size()) prefix |= static_cast<unsigned char>(text[i]);
  }
  return prefix;
}

bool HeldRecords::Before(const char* a, const char* b) const {
  const char* at_a = FieldsOf(a);
  const char* at_b = FieldsOf(b);
  for (int i = 0; i < layout_.key_count; ++i) {
    int order = 0;
    if (layout_.fields[static_cast<size_t>(i)].type.kind == FieldKind::kAlpha) {
      const uint16_t size_a = Load<uint16_t>(at_a);
      const uint16_t size_b = Load<uint16_t>(at_b);
      order = std::string_view(at_a + 2, size_a)
                  .compare(std::string_view(at_b + 2, size_b));
      at_a += 2 + size_a;
      at_b += 2 + size_b;
    } else {
      const double number_a = Load<double>(at_a);
      const double number_b = Load<double>(at_b);
      order = number_a < number_b ? -1 : (number_a > number_b ? 1 : 0);
      at_a += sizeof(double);
      at_b += sizeof(double);
    }
    if (order != 0) return order < 0;
  }
  return Load<int32_t>(a + kSizeBytes) < Load<int32_t>(b + kSizeBytes);
}

void HeldRecords::Add(const std::vector<FieldValue>& values, int32_t number,
                      std::string_view note) {
  if (memory_.capacity() < memory_bound_) memory_.reserve(memory_bound_);
  const size_t offset = memory_.size();
  Append<uint32_t>(&memory_, 0);
  Append<int32_t>(&memory_, number);
  Append<uint32_t>(&memory_, static_cast<uint32_t>(note.size()));
  memory_.append(note);
  for (size_t i = 0; i < layout_.fields.size(); ++i) {
    if (layout_.fields[i].type.kind == FieldKind::kAlpha) {
      Append<uint16_t>(&memory_, static_cast<uint16_t>(values[i].text.size()));
      memory_.append(values[i].text);
    } else {
      Append<double>(&memory_, values[i].number);
    }
  }
  const uint32_t rest = static_cast<uint32_t>(memory_.size() - offset - 4);
  std::memcpy(memory_.data() + offset, &rest, sizeof rest);
  const Entry entry{Prefix(values), offset};
  if (in_order_ && !entries_.empty()) {
    const Entry& last = entries_.back();
    in_order_ =
        last.prefix < entry.prefix ||
        (last.prefix == entry.prefix &&
         !Before(memory_.data() + offset, memory_.data() + last.offset));
  }
  entries_.push_back(entry);
  ++count_;
  if (memory_.size() + entries_.size() * sizeof(Entry) >= memory_bound_) {
    full_ = !SpillRun();
  }
}

void HeldRecords::SortInMemory() {
  if (in_order_) return;
  const char* memory = memory_.data();
  std::sort(entries_.begin(), entries_.end(),
            [this, memory](const Entry& a, const Entry& b) {
              if (a.prefix != b.prefix) return a.prefix < b.prefix;
              return Before(memory + a.offset, memory + b.offset);
            });
  in_order_ = true;
}

bool HeldRecords::SpillRun() {
  if (runs_file_ == nullptr) runs_file_ = OpenRunsFile();
  if (runs_file_ == nullptr) return false;
  SortInMemory();
  const long start = std::ftell(runs_file_);
  bool written = start >= 0;
  for (size_t i = 0; written && i < entries_.size(); ++i) {
    const char* record = memory_.data() + entries_[i].offset;
    const size_t size = RecordBytes(record);
    written = std::fwrite(record, 1, size, runs_file_) == size;
  }
  written = written && std::fflush(runs_file_) == 0;
  if (!written) {
    // What was written of this run is overwritten by the next.
    std::clearerr(runs_file_);
    if (start >= 0) std::fseek(runs_file_, start, SEEK_SET);
    return false;
  }
  runs_.emplace_back(start, std::ftell(runs_file_) - start);
  memory_.clear();
  entries_.clear();
  return true;
}

bool HeldRecords::ReadInOrder(
    const std::function<void(const HeldRecord&)>& each) {
  HeldRecord record;
  record.values.resize(layout_.fields.size());
  const auto hand_out = [&](const char* bytes) {
    record.number = Load<int32_t>(bytes + kSizeBytes);
    record.note =
        std::string_view(bytes + kHeaderBytes, Load<uint32_t>(bytes + 8));
    const char* at = FieldsOf(bytes);
    for (size_t i = 0; i < layout_.fields.size(); ++i) {
      if (layout_.fields[i].type.kind == FieldKind::kAlpha) {
        const uint16_t size = Load<uint16_t>(at);
        record.values[i].text.assign(at + 2, size);
        at += 2 + size;
      } else {
        record.values[i].number = Load<double>(at);
        at += sizeof(double);
      }
    }
    each(record);
  };
  struct Done {
    HeldRecords* held;
    ~Done() { held->Clear(); }
  } done{this};
  SortInMemory();
  if (runs_.empty()) {
    for (const Entry& entry : entries_) hand_out(memory_.data() + entry.offset);
    return true;
  }
  std::vector<std::unique_ptr<RunReader>> readers;
  for (const auto& [offset, length] : runs_) {
    readers.push_back(std::make_unique<RunReader>(runs_file_, offset, length));
  }
  // A min-heap of the runs by their current records; the records still in
  // memory are one more run, at index readers.size().
  size_t in_memory = 0;
  const auto current = [&](size_t run) {
    return run < readers.size() ? readers[run]->Current()
                                : memory_.data() + entries_[in_memory].offset;
  };
  const auto later = [&](size_t a, size_t b) {
    return Before(current(b), current(a));
  };
  std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heap(later);
  for (size_t run = 0; run < readers.size(); ++run) {
    if (readers[run]->Load()) heap.push(run);
  }
  if (!entries_.empty()) heap.push(readers.size());
  while (!heap.empty()) {
    const size_t run = heap.top();
    heap.pop();
    hand_out(current(run));
    bool more = false;
    if (run < readers.size()) {
      readers[run]->Next();
      more = readers[run]->Load();
    } else {
      more = ++in_memory < entries_.size();
    }
    if (more) heap.push(run);
  }
  for (const auto& reader : readers) {
    if (reader->failed()) return false;
  }
  return true;
}

void HeldRecords::Clear() {
  memory_.clear();
  memory_.shrink_to_fit();
  entries_.clear();
  entries_.shrink_to_fit();
  in_order_ = true;
  count_ = 0;
  runs_.clear();
  if (runs_file_ != nullptr) std::fclose(runs_file_);
  runs_file_ = nullptr;
  full_ = false;
}

}  // namespace gophertab
