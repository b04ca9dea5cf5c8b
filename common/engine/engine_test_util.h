// Shared by the engine's tests: a fixture with a fresh directory and a
// started engine, and helpers that write and render records as text.

#ifndef COMMON_ENGINE_ENGINE_TEST_UTIL_H_
#define COMMON_ENGINE_ENGINE_TEST_UTIL_H_

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/engine/field_kind.h"
#include "common/testing/temp_dir.h"
#include "common/testing/test_tables.h"
#include "gtest/gtest.h"

namespace gophertab::engine_test {

using testing::Field;

// A fresh directory per test, removed with everything in it.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(kSuccess, InitEngine()); }
  void TearDown() override {
    static_cast<void>(ExitEngine());  // Some tests end the engine themselves.
  }

  std::string Path(const std::string& name) const { return dir_.PathOf(name); }

  // testing::MakeTable in the test's directory.
  void MakeTable(const std::string& name, const std::vector<Field>& fields,
                 int key_count) {
    testing::MakeTable(Path(name), fields, key_count);
  }

  TableHandle Open(const std::string& name, bool save_every_change = true) {
    TableHandle table = 0;
    EXPECT_EQ(kSuccess, OpenTable(Path(name), &table, 0, save_every_change));
    return table;
  }

  testing::TempDir dir_;
};

// Text and a number run together, as "n" + std::to_string(7) would give
// (which g++ 12 warns about wrongly at -O2).
inline std::string Numbered(std::string text, int64_t number) {
  return text += std::to_string(number);
}

inline bool IsAlphaField(TableHandle table, FieldHandle field) {
  std::string type;
  EXPECT_EQ(kSuccess, GetFieldType(table, field, 26, &type));
  return FieldKindOf(type) == FieldKind::kAlpha;
}

// Puts one value per field: "" blanks it, text goes to "A" fields, a number
// to the others.
inline EngineResult PutValues(TableHandle table, RecordHandle record,
                              const std::vector<std::string>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    FieldHandle field = static_cast<FieldHandle>(i + 1);
    EngineResult result = values[i].empty() || IsAlphaField(table, field)
                              ? PutAlpha(record, field, values[i])
                              : PutLong(record, field, std::stoi(values[i]));
    if (result != kSuccess) return result;
  }
  return kSuccess;
}

inline EngineResult Append(TableHandle table,
                           const std::vector<std::string>& values) {
  RecordHandle record = 0;
  EngineResult result = OpenRecordBuffer(table, &record);
  if (result == kSuccess) result = PutValues(table, record, values);
  return result == kSuccess ? AppendRecord(table, record) : result;
}

// The record in the buffer as "a,b,c" (with another separator in place of
// ','): "_" for a blank field, the text of an "A" field, the GetLong value
// of any other.
inline std::string Rendered(TableHandle table, RecordHandle record,
                            char separator = ',') {
  int16_t count = 0;
  EXPECT_EQ(kSuccess, CountFields(table, &count));
  std::string text;
  for (FieldHandle field = 1; field <= count; ++field) {
    if (field > 1) text += separator;
    bool blank = false;
    EXPECT_EQ(kSuccess, IsFieldBlank(record, field, &blank));
    if (blank) {
      text += '_';
    } else if (IsAlphaField(table, field)) {
      std::string value;
      EXPECT_EQ(kSuccess, GetAlpha(record, field, 256, &value));
      text += value;
    } else {
      int32_t value = 0;
      EXPECT_EQ(kSuccess, GetLong(record, field, &value));
      text += std::to_string(value);
    }
  }
  return text;
}

inline std::string CurrentRecord(TableHandle table) {
  RecordHandle record = 0;
  EXPECT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  EngineResult result = GetRecord(table, record);
  return result == kSuccess ? Rendered(table, record)
                            : Numbered("error ", result);
}

// Every record in table order, each followed by ";".
inline std::string Listing(TableHandle table) {
  RecordHandle record = 0;
  EXPECT_EQ(kSuccess, OpenRecordBuffer(table, &record));
  std::string listing;
  for (EngineResult result = GotoFirstRecord(table); result == kSuccess;
       result = GotoNextRecord(table)) {
    EXPECT_EQ(kSuccess, GetRecord(table, record));
    listing += Rendered(table, record) + ";";
  }
  return listing;
}

// Runs body in a child process and gives its exit code, or 128 plus the
// signal that ended it. No table may be open when it is called: a child
// must not share the parent's SQLite connections.
inline int RunChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  EXPECT_EQ(pid, waitpid(pid, &status, 0));
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs SQL on a table file directly; the text of the first column of
// every row, each followed by ";".
inline std::string RawSql(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(SQLITE_OK, sqlite3_open(file.c_str(), &db));
  std::string rows;
  auto collect = [](void* out, int, char** values, char**) {
    *static_cast<std::string*>(out) += (values[0] ? values[0] : "NULL");
    *static_cast<std::string*>(out) += ";";
    return 0;
  };
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), collect, &rows, &error) != SQLITE_OK) {
    rows = std::string("error: ") + error;
    sqlite3_free(error);
  }
  sqlite3_close(db);
  return rows;
}

}  // namespace gophertab::engine_test

#endif  // COMMON_ENGINE_ENGINE_TEST_UTIL_H_
