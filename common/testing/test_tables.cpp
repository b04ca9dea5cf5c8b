/*
 * Builds, fills and reads back tables through the engine, so that tests can state records as plain
 * strings and compare them as such. The engine calls run between InitEngine and ExitEngine, and
 * nearly all of their results go through Check, which turns a failure into an exception. MakeTable
 * and StoreRecords share AppendRecords, which looks up each field's type and lets PutValue convert
 * the text to match. IntegrityCheck goes around the engine and opens the table's file with SQLite
 * directly.
 */
#include "common/testing/test_tables.h"

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "common/engine/engine.h"
#include "common/engine/field_kind.h"

namespace gophertab::testing {

namespace {

// what names the engine call and becomes the prefix of the exception's text, as in "OpenTable: "
// followed by the engine's own error text.
void Check(EngineResult result, const char* what) {
  if (result != kSuccess) {
    throw std::runtime_error(std::string(what) + ": " + ErrorText(result));
  }
}

// Puts one value, as StoreRecords describes it, into a field of type.
EngineResult PutValue(RecordHandle record, FieldHandle field,
                      const std::string& type, const std::string& value) {
  // An empty kind equals neither constant, so a type without a known kind would be stored as a
  // number by the last line.
  const std::optional<FieldKind> kind = FieldKindOf(type);
  if (kind == FieldKind::kAlpha) return PutAlpha(record, field, value);
  if (kind == FieldKind::kDate) {
    int32_t date = 0;
    // The parts are cut out by position: "2024-03-15" gives month 3, day 15 and year 2024, passed
    // in that order.
    const EngineResult encoded =
        EncodeDate(static_cast<int16_t>(std::stoi(value.substr(5, 2))),
                   static_cast<int16_t>(std::stoi(value.substr(8, 2))),
                   static_cast<int16_t>(std::stoi(value.substr(0, 4))), &date);
    // A date that cannot be encoded is not stored; its result goes back to the caller, whose Check
    // throws.
    return encoded == kSuccess ? PutLong(record, field, date) : encoded;
  }
  // std::stoi throws its own exceptions, not std::runtime_error, for text that is no number or is
  // out of range.
  return PutLong(record, field, std::stoi(value));
}

// Appends the records to the table, in a running engine.
void AppendRecords(const std::string& table,
                   const std::vector<std::vector<std::string>>& records) {
  TableHandle handle = 0;
  RecordHandle record = 0;
  Check(OpenTable(table, &handle, 0, false), "OpenTable");
  Check(OpenRecordBuffer(handle, &record), "OpenRecordBuffer");
  for (const std::vector<std::string>& values : records) {
    // One buffer serves all records, so it is emptied first; otherwise a skipped field could keep
    // the previous record's value.
    Check(EmptyRecordBuffer(record), "EmptyRecordBuffer");
    for (size_t i = 0; i < values.size(); ++i) {
      // Skipping also keeps "" away from std::stoi, which throws on it.
      if (values[i].empty()) continue;
      // Field handles count from 1: values[0] goes into field 1. A record shorter than the table
      // leaves its last fields blank.
      const FieldHandle field = static_cast<FieldHandle>(i + 1);
      std::string type;
      Check(GetFieldType(handle, field, 26, &type), "GetFieldType");
      Check(PutValue(record, field, type, values[i]), "Put");
    }
    Check(AppendRecord(handle, record), "AppendRecord");
  }
  Check(CloseTable(handle), "CloseTable");
}

}  // namespace

void MakeTable(const std::string& table, const std::vector<Field>& fields,
               int key_count,
               const std::vector<std::vector<std::string>>& records) {
  // The result is kept because it decides at the end whether this call started the engine and so
  // has to end it.
  const EngineResult started = InitEngine();
  if (started != kEngineAlreadyStarted) Check(started, "InitEngine");
  std::vector<std::string> names, types;
  for (const Field& field : fields) {
    names.push_back(field.name);
    types.push_back(field.type);
  }
  Check(CreateTable(table, static_cast<int>(names.size()), names, types),
        "CreateTable");
  // The key is made of field handles from 1 up, so a key_count of 2 gives {1, 2}. It is added
  // while the table is still empty.
  if (key_count > 0) {
    std::vector<FieldHandle> key;
    for (int i = 1; i <= key_count; ++i) {
      key.push_back(static_cast<FieldHandle>(i));
    }
    Check(AddPrimaryKey(table, key_count, key, 0), "AddPrimaryKey");
  }
  if (!records.empty()) AppendRecords(table, records);
  if (started == kSuccess) Check(ExitEngine(), "ExitEngine");
}

void StoreRecords(const std::string& table,
                  const std::vector<std::vector<std::string>>& records) {
  // Unlike in MakeTable, an engine that is already running counts as a failure here.
  Check(InitEngine(), "InitEngine");
  AppendRecords(table, records);
  Check(ExitEngine(), "ExitEngine");
}

std::vector<std::string> StoredRecords(const std::string& table) {
  Check(InitEngine(), "InitEngine");
  TableHandle handle = 0;
  RecordHandle record = 0;
  int16_t field_count = 0;
  Check(OpenTable(table, &handle, 0, true), "OpenTable");
  Check(OpenRecordBuffer(handle, &record), "OpenRecordBuffer");
  Check(CountFields(handle, &field_count), "CountFields");
  std::vector<std::string> records;
  // The first result other than kSuccess ends the walk and is not passed to Check, as running out
  // of records is the normal way out.
  for (EngineResult r = GotoFirstRecord(handle); r == kSuccess;
       r = GotoNextRecord(handle)) {
    Check(GetRecord(handle, record), "GetRecord");
    std::string line;
    for (FieldHandle i = 1; i <= field_count; ++i) {
      if (i > 1) line += '|';
      // Blankness is asked for separately so that a blank number shows as "_" and a stored zero as
      // "0": a record of "Ann", blank and 0 reads "Ann|_|0".
      bool blank = false;
      std::string type;
      Check(IsFieldBlank(record, i, &blank), "IsFieldBlank");
      Check(GetFieldType(handle, i, 26, &type), "GetFieldType");
      if (blank) {
        line += '_';
      } else if (FieldKindOf(type) == FieldKind::kAlpha) {
        std::string text;
        Check(GetAlpha(record, i, 256, &text), "GetAlpha");
        line += text;
      } else {
        int32_t value = 0;
        Check(GetLong(record, i, &value), "GetLong");
        line += std::to_string(value);
      }
    }
    records.push_back(line);
  }
  Check(ExitEngine(), "ExitEngine");
  return records;
}

std::string TableFields(const std::string& table) {
  Check(InitEngine(), "InitEngine");
  TableHandle handle = 0;
  // This answer stands whenever OpenTable fails, whatever the reason; once the table is open, a
  // failing call throws instead.
  std::string fields = "not a table";
  if (OpenTable(table, &handle, 0, true) == kSuccess) {
    int16_t count = 0;
    Check(CountFields(handle, &count), "CountFields");
    fields.clear();
    for (FieldHandle i = 1; i <= count; ++i) {
      std::string name;
      std::string type;
      Check(GetFieldName(handle, i, 26, &name), "GetFieldName");
      Check(GetFieldType(handle, i, 26, &type), "GetFieldType");
      if (i > 1) fields += '|';
      fields += name + "=" + type;
    }
  }
  Check(ExitEngine(), "ExitEngine");
  return fields;
}

std::string IntegrityCheck(const std::string& table_file) {
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE a missing file is an error and is not created as an empty database.
  if (sqlite3_open_v2(table_file.c_str(), &db, SQLITE_OPEN_READWRITE,
                      nullptr) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and it must be closed; closing a
    // null one does nothing.
    sqlite3_close(db);
    return "cannot open " + table_file;
  }
  std::string verdict;
  sqlite3_exec(
      db, "PRAGMA integrity_check",
      [](void* out, int, char** values, char**) {
        // Called once per result row; several findings end up on separate lines of verdict.
        std::string* text = static_cast<std::string*>(out);
        if (!text->empty()) *text += '\n';
        *text += values[0] != nullptr ? values[0] : "NULL";
        // Any other value would make sqlite3_exec stop before the remaining rows.
        return 0;
      },
      &verdict, nullptr);
  sqlite3_close(db);
  return verdict;
}

}  // namespace gophertab::testing
