// Private to the table engine: the process-wide state behind the handles
// (open tables and their record buffers) and the look-ups that every
// operation starts with. Each look-up fails with kEngineNotStarted before
// InitEngine, and with the code for an invalid handle.

#ifndef COMMON_ENGINE_STATE_H_
#define COMMON_ENGINE_STATE_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/engine.h"
#include "common/engine_catalog.h"
#include "common/engine_fields.h"
#include "common/sqlite_table.h"

namespace gophertab {

struct RecordBuffer {
  TableHandle table;
  const TableLayout* layout;  // The open table's; the buffer closes with it.
  std::vector<FieldValue> values;
};

struct EngineState {
  bool started = false;
  std::map<TableHandle, std::unique_ptr<SqliteTable>> tables;
  std::map<RecordHandle, RecordBuffer> records;
  // Handles are given out in turn, so that a stale one stays invalid until
  // the numbers wrap around.
  TableHandle last_table = 0;
  RecordHandle last_record = 0;
};

EngineState& State();

// A handle that no open table (record buffer) holds; false when all are
// taken.
bool NewTableHandle(TableHandle* handle);
bool NewRecordHandle(RecordHandle* handle);

// The file of the table name.
std::string TablePath(std::string_view name);
// kDiskError when the file system cannot tell.
EngineResult FileExists(const std::string& path, bool* exists);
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

}  // namespace gophertab

#endif  // COMMON_ENGINE_STATE_H_
