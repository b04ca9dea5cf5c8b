/*
 * Turns table names and handles into the files and objects behind them, and checks them before an
 * operation goes on. Handle look-ups share the one EngineState and build on each other: a record
 * buffer is found by its handle, then matched with its table, and a field is looked for only
 * within a buffer that was found. File look-ups go through the file system held in that state and
 * tell a missing file from one that cannot be examined. The state keeps ownership: callers get
 * bare pointers, good until the handle's slot is emptied.
 */
#include "common/engine/engine_state.h"

namespace gophertab {

// Never destroyed: a table still open when the process ends is closed by
// its end, which loses the changes gathered since the last save.
EngineState& State() {
  static EngineState& state = *new EngineState;
  return state;
}

std::string TablePath(std::string_view name) {
  return std::string(name) + ".DB";
}

// A missing file is an answer, not a failure: kSuccess with *exists false. Other errors leave
// *exists false too, so the result has to be looked at first.
EngineResult FileExists(const std::string& path, bool* exists) {
  FileStamp stamp;
  FileError err;
  *exists = EngineFiles().StampOf(path, &stamp, &err);
  return *exists || err.kind == FileErrorKind::kMissing ? kSuccess : kDiskError;
}

EngineResult ExistingTablePath(std::string_view name, std::string* path) {
  *path = TablePath(name);
  bool exists = false;
  EngineResult result = FileExists(*path, &exists);
  if (result != kSuccess) return result;
  return exists ? kSuccess : kTableNotFound;
}

std::string CannotOpenLine(const std::string& path, std::string_view reason) {
  return "cannot open " + path + ": " + std::string(reason);
}

namespace {

// kNotATable for a file that is not a regular one, kDiskError when that
// cannot be told; with the line for each.
EngineResult RefusedKind(const std::string& path, const FileError& err,
                         std::string* failure_line) {
  // The wrong kind of file is recognised by the error's text, so the file system must report
  // exactly this constant.
  if (err.text == kNotRegularFileReason) {
    *failure_line = path + " is not a regular file";
    return kNotATable;
  }
  *failure_line = CannotOpenLine(path, err.text);
  return kDiskError;
}

}  // namespace

EngineResult FindTableFile(const std::string& path, std::string* file,
                           std::string* failure_line) {
  FileSystem& files = EngineFiles();
  FileError err;
  *file = path;
  // A missing file passes, which lets RenameTable check a name that has no table yet.
  if (!files.IsRegularOrMissing(path, &err)) {
    if (err.text != kNotRegularFileReason) {
      return RefusedKind(path, err, failure_line);
    }
    // A link (or a chain of them) is followed to its end, which must be a
    // regular file itself; anything else at path is refused there.
    if (!files.ResolvedPath(path, file, &err)) {
      *failure_line = CannotOpenLine(path, err.text);
      return kDiskError;
    }
    // The refusal names path, the link the user knows, rather than its target.
    if (!files.IsRegularOrMissing(*file, &err)) {
      return RefusedKind(path, err, failure_line);
    }
  }
  // "-journal" is among these suffixes, so a FIFO there is refused here; a regular journal gets
  // past this loop and is refused below.
  for (const char* suffix : kSideFileSuffixes) {
    const std::string side_file = *file + suffix;
    if (!files.IsRegularOrMissing(side_file, &err)) {
      return RefusedKind(side_file, err, failure_line);
    }
  }
  const std::string journal = *file + kJournalSuffix;
  FileStamp stamp;
  if (files.StampOf(journal, &stamp, &err)) {
    *failure_line = journal +
                    " beside the table: it is not ours; move it away if the "
                    "table is sound";
    return kNotATable;
  }
  if (err.kind != FileErrorKind::kMissing) {
    *failure_line = CannotOpenLine(journal, err.text);
    return kDiskError;
  }
  return kSuccess;
}

// Compares device and inode, not text, so "t.DB" and "./t.DB" count as the same file. False also
// when path cannot be examined.
bool IsOpenHere(const std::string& path) {
  FileStamp wanted;
  FileError err;
  if (!EngineFiles().StampOf(path, &wanted, &err)) return false;
  bool open = false;
  State().tables.ForEach([&](const SqliteTable& table) {
    FileStamp stamp;
    if (EngineFiles().StampOf(table.Path(), &stamp, &err) &&
        stamp.device == wanted.device && stamp.inode == wanted.inode) {
      open = true;
    }
  });
  return open;
}

EngineResult FindTable(TableHandle handle, SqliteTable** table) {
  EngineState& state = State();
  if (!state.started) return kEngineNotStarted;
  *table = state.tables.Find(handle);
  return *table ? kSuccess : kInvalidTableHandle;
}

EngineResult FindRecord(RecordHandle handle, RecordBuffer** record) {
  EngineState& state = State();
  if (!state.started) return kEngineNotStarted;
  *record = state.records.Find(handle);
  return *record ? kSuccess : kInvalidRecordHandle;
}

EngineResult FindTableRecord(TableHandle table_handle,
                             RecordHandle record_handle, SqliteTable** table,
                             RecordBuffer** record) {
  EngineResult result = FindTable(table_handle, table);
  if (result == kSuccess) result = FindRecord(record_handle, record);
  // Both handles can be good and still not belong together: a buffer of table 2 is refused for
  // table 1.
  if (result == kSuccess && (*record)->table != table_handle) {
    return kInvalidRecordHandle;
  }
  return result;
}

// Fields count from 1: with two fields, 1 and 2 are valid, 0 and 3 are not.
bool ValidField(const TableLayout& layout, FieldHandle field) {
  return field >= 1 && field <= layout.fields.size();
}

EngineResult FindValue(RecordHandle handle, FieldHandle field,
                       const FieldType** type, FieldValue** value) {
  RecordBuffer* record = nullptr;
  EngineResult result = FindRecord(handle, &record);
  if (result != kSuccess) return result;
  // Must come before the indexing below, where field 0 would wrap round to a huge index.
  if (!ValidField(*record->layout, field)) return kInvalidFieldHandle;
  *type = &record->layout->fields[field - 1].type;
  *value = &record->values[field - 1];
  return kSuccess;
}

}  // namespace gophertab
