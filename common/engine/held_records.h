// Private to the table engine: records held to be appended together in key
// order (HoldRecord and AppendHeldRecords of engine.h). Each is a compact
// copy of a record buffer's values with the caller's number and note. They
// stay in memory up to a bound; beyond it they go, sorted, into runs in a
// temporary file, which are merged when the records are read back: an
// external sort, so that an import of any size in any order is appended
// in key order in bounded memory.
#ifndef COMMON_ENGINE_HELD_RECORDS_H_
#define COMMON_ENGINE_HELD_RECORDS_H_

#ifndef GOPHERTAB_ENGINE_PRIVATE
#error "private to the table engine; tools include common/engine/engine.h"
#endif

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/engine/engine_catalog.h"
#include "common/engine/engine_fields.h"

namespace gophertab {

// One held record as it is read back.
struct HeldRecord {
  int32_t number = 0;
  std::string_view note;  // Valid until the next record is read.
  std::vector<FieldValue> values;
};

class HeldRecords {
 public:
  // layout must outlive the object. memory_bound: the bytes of records
  // kept in memory before a sorted run goes to the temporary file.
  HeldRecords(const TableLayout& layout, size_t memory_bound);
  ~HeldRecords();
  HeldRecords(const HeldRecords&) = delete;
  HeldRecords& operator=(const HeldRecords&) = delete;

  bool Empty() const { return count_ == 0; }
  // The records in memory reach the bound and could not be written out:
  // the owner reads them out (ReadInOrder) before it holds more.
  bool Full() const { return full_; }

  // Holds a copy of values (one per field of the layout). When the records
  // in memory reach the bound they are written out as a sorted run; if
  // that cannot be done (no temporary file, a full disk) they stay, and
  // Full() says so until they are read out.
  void Add(const std::vector<FieldValue>& values, int32_t number,
           std::string_view note);

  // Hands every held record to each in key order, of equal keys the lower
  // number first (a table without key: in the order held), and then holds
  // none. False when a run could not be read back: the records it still
  // held were not handed out. each may leave by an exception; the records
  // not yet handed out are then dropped too.
  [[nodiscard]] bool ReadInOrder(
      const std::function<void(const HeldRecord&)>& each);

 private:
  struct Entry {
    uint64_t prefix;  // Orders most pairs of records without decoding them.
    size_t offset;    // Of the record's bytes in memory_.
  };
  class RunReader;

  bool Keyed() const { return layout_.key_count > 0; }
  uint64_t Prefix(const std::vector<FieldValue>& values) const;
  // Key order of two encoded records, then their numbers.
  bool Before(const char* a, const char* b) const;
  void SortInMemory();
  // Writes the records in memory as one sorted run; false when it could not.
  bool SpillRun();
  void Clear();

  const TableLayout& layout_;
  const size_t memory_bound_;
  bool full_ = false;
  std::string memory_;
  std::vector<Entry> entries_;
  bool in_order_ = true;  // Every record held in memory follows the last.
  size_t count_ = 0;      // In memory and in runs.
  std::FILE* runs_file_ = nullptr;
  std::vector<std::pair<long, long>> runs_;  // Offset and length of each.
};

}  // namespace gophertab

#endif  // COMMON_ENGINE_HELD_RECORDS_H_
