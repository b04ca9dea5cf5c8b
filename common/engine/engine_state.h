// Private to the table engine: the process-wide state behind the handles
// (open tables and their record buffers) and the look-ups that every
// operation starts with. Each look-up fails with kEngineNotStarted before
// InitEngine, and with the code for an invalid handle.

#ifndef COMMON_ENGINE_ENGINE_STATE_H_
#define COMMON_ENGINE_ENGINE_STATE_H_

#ifndef GOPHERTAB_ENGINE_PRIVATE
#error "private to the table engine; tools include common/engine/engine.h"
#endif

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/engine/engine.h"
#include "common/engine/engine_catalog.h"
#include "common/engine/engine_fields.h"
#include "common/engine/sqlite_table.h"
#include "common/platform/file_system.h"

namespace gophertab {

struct RecordBuffer {
  TableHandle table;
  const TableLayout* layout;  // The open table's; the buffer closes with it.
  std::vector<FieldValue> values;
};

// Objects reached by 16-bit handles. Handles are given out in turn, so that
// a stale one stays invalid until the numbers wrap around; a handle is the
// index of its object's slot, so that finding one costs next to nothing.
template <typename T>
class HandleTable {
 public:
  // The handle of the added object; 0 (and nothing added) when every
  // handle is taken.
  uint16_t Add(std::unique_ptr<T> object) {
    for (int tried = 0; tried < 0xffff; ++tried) {
      last_ = last_ == 0xffff ? 1 : last_ + 1;
      if (last_ >= slots_.size()) slots_.resize(last_ + 1);
      if (!slots_[last_]) {
        slots_[last_] = std::move(object);
        return last_;
      }
    }
    return 0;
  }
  // nullptr for a handle that holds no object.
  T* Find(uint16_t handle) const {
    return handle < slots_.size() ? slots_[handle].get() : nullptr;
  }
  void Remove(uint16_t handle) {
    if (handle < slots_.size()) slots_[handle].reset();
  }
  // Calls visit on each object, in handle order.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const std::unique_ptr<T>& slot : slots_) {
      if (slot) visit(*slot);
    }
  }
  template <typename Predicate>
  void RemoveIf(Predicate predicate) {
    for (std::unique_ptr<T>& slot : slots_) {
      if (slot && predicate(*slot)) slot.reset();
    }
  }
  void Clear() { slots_.clear(); }

 private:
  std::vector<std::unique_ptr<T>> slots_;  // Slot 0 stays empty.
  uint16_t last_ = 0;
};

struct EngineState {
  bool started = false;
  // OpenFailureLine's: set when the last OpenTable failed for a reason
  // other than the table's contents.
  std::string open_failure_line;
  FileSystem* files = PosixFileSystem();  // SetEngineFileSystem.
  HandleTable<SqliteTable> tables;
  HandleTable<RecordBuffer> records;
};

EngineState& State();

// The file of the table name.
std::string TablePath(std::string_view name);
// kDiskError when the file system cannot tell.
EngineResult FileExists(const std::string& path, bool* exists);
// The file system of the engine's own file work.
inline FileSystem& EngineFiles() { return *State().files; }
// Sets *path to the file of the table name: kTableNotFound when there is
// no such file, kDiskError when the file system cannot tell.
EngineResult ExistingTablePath(std::string_view name, std::string* path);
// The files SQLite keeps beside a table file. The engine itself never
// uses a rollback journal ("-journal"): its tables are in WAL mode.
inline constexpr const char* kSideFileSuffixes[] = {"-wal", "-shm", "-journal"};
inline constexpr char kJournalSuffix[] = "-journal";
// Finds the file that SQLite is to open for the table file path, and looks
// at the files that SQLite keeps beside it, without opening any: SQLite
// opens them with calls that wait (a FIFO at the journal's name would hang
// the open, whatever the signals), so it must meet nothing but regular
// files. *file is path itself, or for a symbolic link to a regular file
// the target's resolved path: SQLite keeps the side files beside the
// target, and they are looked at there. kSuccess when the table file is a
// regular file or missing, no side file is anything but a regular file,
// and there is no rollback journal (which SQLite would roll into the
// table, though it was left by another program or another copy of the
// file). kNotATable when the table file is not a regular file nor a link
// to one, or a side file is a link, FIFO, directory or device, or a
// journal is there; kDiskError when it cannot be told. *failure_line
// then says which file and why, for the user. A file swapped in between
// this look and SQLite's open is not caught.
EngineResult FindTableFile(const std::string& path, std::string* file,
                           std::string* failure_line);
// The line that names a table file that cannot be opened and the system's
// reason.
std::string CannotOpenLine(const std::string& path, std::string_view reason);
// Whether a table of this process is that file.
bool IsOpenHere(const std::string& path);

EngineResult FindTable(TableHandle handle, SqliteTable** table);
EngineResult FindRecord(RecordHandle handle, RecordBuffer** record);
// A record buffer of that table (else kInvalidRecordHandle).
EngineResult FindTableRecord(TableHandle table_handle,
                             RecordHandle record_handle, SqliteTable** table,
                             RecordBuffer** record);
bool ValidField(const TableLayout& layout, FieldHandle field);
// The buffer's value of the field, and the field's type.
EngineResult FindValue(RecordHandle handle, FieldHandle field,
                       const FieldType** type, FieldValue** value);

// The look-ups as the operations use them: body runs on what was found and
// gives the result; a failed look-up's code is the result otherwise.
template <typename Body>
EngineResult WithTable(TableHandle handle, Body body) {
  SqliteTable* table = nullptr;
  const EngineResult result = FindTable(handle, &table);
  return result == kSuccess ? body(*table) : result;
}
template <typename Body>
EngineResult WithRecord(RecordHandle handle, Body body) {
  RecordBuffer* record = nullptr;
  const EngineResult result = FindRecord(handle, &record);
  return result == kSuccess ? body(*record) : result;
}
template <typename Body>
EngineResult WithTableRecord(TableHandle table_handle,
                             RecordHandle record_handle, Body body) {
  SqliteTable* table = nullptr;
  RecordBuffer* record = nullptr;
  const EngineResult result =
      FindTableRecord(table_handle, record_handle, &table, &record);
  return result == kSuccess ? body(*table, *record) : result;
}
template <typename Body>
EngineResult WithValue(RecordHandle handle, FieldHandle field, Body body) {
  const FieldType* type = nullptr;
  FieldValue* value = nullptr;
  const EngineResult result = FindValue(handle, field, &type, &value);
  return result == kSuccess ? body(*type, *value) : result;
}

}  // namespace gophertab

#endif  // COMMON_ENGINE_ENGINE_STATE_H_
