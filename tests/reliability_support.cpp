#include "tests/reliability_support.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/engine.h"
#include "tests/process_harness.h"

namespace gophertab::testing {

namespace {

void CheckEngine(EngineResult result, const char* what) {
  if (result != kSuccess) {
    throw std::runtime_error(std::string(what) + ": " + ErrorText(result));
  }
}

}  // namespace

bool HaveFiuRun() {
  return ::access("/usr/bin/fiu-run", X_OK) == 0 &&
         (PathExists("/usr/lib/fiu/fiu_posix_preload.so") ||
          PathExists("/usr/lib/x86_64-linux-gnu/fiu/fiu_posix_preload.so"));
}

bool RunningAsRoot() { return ::geteuid() == 0; }

void MakeTable(const std::string& table, const std::vector<std::string>& names,
               const std::vector<std::string>& types, int key_count) {
  CheckEngine(InitEngine(), "InitEngine");
  std::vector<FieldHandle> key;
  for (int i = 1; i <= key_count; ++i) key.push_back(static_cast<FieldHandle>(i));
  CheckEngine(CreateTable(table, static_cast<int>(names.size()), names, types),
              "CreateTable");
  CheckEngine(AddPrimaryKey(table, key_count, key, 0), "AddPrimaryKey");
  CheckEngine(ExitEngine(), "ExitEngine");
}

void StoreRecords(const std::string& table,
                  const std::vector<std::vector<std::string>>& records) {
  CheckEngine(InitEngine(), "InitEngine");
  TableHandle handle = 0;
  RecordHandle record = 0;
  CheckEngine(OpenTable(table, &handle, 0, false), "OpenTable");
  CheckEngine(OpenRecordBuffer(handle, &record), "OpenRecordBuffer");
  for (const std::vector<std::string>& values : records) {
    CheckEngine(EmptyRecordBuffer(record), "EmptyRecordBuffer");
    for (size_t i = 0; i < values.size(); ++i) {
      const FieldHandle field = static_cast<FieldHandle>(i + 1);
      std::string type;
      CheckEngine(GetFieldType(handle, field, 26, &type), "GetFieldType");
      CheckEngine(type.starts_with('A')
                      ? PutAlpha(record, field, values[i])
                      : PutLong(record, field, std::stoi(values[i])),
                  "Put");
    }
    CheckEngine(AppendRecord(handle, record), "AppendRecord");
  }
  CheckEngine(ExitEngine(), "ExitEngine");
}

std::vector<std::string> StoredRecords(const std::string& table) {
  CheckEngine(InitEngine(), "InitEngine");
  TableHandle handle = 0;
  RecordHandle record = 0;
  int16_t field_count = 0;
  CheckEngine(OpenTable(table, &handle, 0, true), "OpenTable");
  CheckEngine(OpenRecordBuffer(handle, &record), "OpenRecordBuffer");
  CheckEngine(CountFields(handle, &field_count), "CountFields");
  std::vector<std::string> records;
  for (EngineResult r = GotoFirstRecord(handle); r == kSuccess;
       r = GotoNextRecord(handle)) {
    CheckEngine(GetRecord(handle, record), "GetRecord");
    std::string line;
    for (FieldHandle i = 1; i <= field_count; ++i) {
      std::string type;
      CheckEngine(GetFieldType(handle, i, 26, &type), "GetFieldType");
      if (i > 1) line += '|';
      if (type.starts_with('A')) {
        std::string text;
        CheckEngine(GetAlpha(record, i, 256, &text), "GetAlpha");
        line += text;
      } else {
        int32_t value = 0;
        CheckEngine(GetLong(record, i, &value), "GetLong");
        line += std::to_string(value);
      }
    }
    records.push_back(line);
  }
  CheckEngine(ExitEngine(), "ExitEngine");
  return records;
}

std::string IntegrityCheck(const std::string& table_file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(table_file.c_str(), &db, SQLITE_OPEN_READWRITE,
                      nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "cannot open " + table_file;
  }
  std::string verdict;
  sqlite3_exec(
      db, "PRAGMA integrity_check",
      [](void* out, int, char** values, char**) {
        std::string* text = static_cast<std::string*>(out);
        if (!text->empty()) *text += '\n';
        *text += values[0] != nullptr ? values[0] : "NULL";
        return 0;
      },
      &verdict, nullptr);
  sqlite3_close(db);
  return verdict;
}

void MakeDeepDirectories(const std::string& top, const std::string& name,
                         int depth) {
  const int top_fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  if (top_fd < 0) throw std::runtime_error("cannot open " + top);
  int fd = top_fd;
  for (int i = 0; i < depth; ++i) {
    if (::mkdirat(fd, name.c_str(), 0755) != 0) {
      throw std::runtime_error("mkdirat failed");
    }
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    if (next < 0) throw std::runtime_error("openat failed");
    fd = next;
  }
  ::close(fd);
}

void RemoveTree(const std::string& path) {
  // GNU rm walks by descriptors: no depth or path length stops it.
  if (RunProcess("/bin/rm", {"-rf", "--", path}).exit_code != 0) {
    throw std::runtime_error("cannot remove " + path);
  }
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace gophertab::testing
