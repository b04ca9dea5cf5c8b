// Fuzz target: the data file reader, storing into real tables of the engine
// in a temporary directory, the way Tabfill does: every line read with
// ReadRecordLine into a record buffer and appended. Two tables are filled
// from each input: one of the field types that Tabform creates (keyed "A"
// and "N" fields), on which every stored record must come back unchanged
// through the writer and the reader (AppendRecordLine, then ReadRecordLine),
// and one of the other types ("S", "D", "$" and a narrow "A"), whose puts check
// ranges.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/engine/engine.h"
#include "common/testing/text_source.h"
#include "common/text_scanner.h"
#include "tabletools/data_file.h"

namespace gophertab {
namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckOk(EngineResult result) {
  if (result != kSuccess) std::fprintf(stderr, "engine result %d\n", result);
  Check(result == kSuccess);
}

struct FuzzTable {
  std::string name;
  std::vector<std::string> names;
  std::vector<std::string> types;
  int key_count = 0;
  TableHandle table = 0;
  RecordHandle record = 0;   // Filled by the reader.
  RecordHandle current = 0;  // The stored record, read back.
  RecordHandle reread = 0;   // Filled from its written line.
};

std::string* directory = nullptr;
FuzzTable* keyed = nullptr;
FuzzTable* ranged = nullptr;
int inputs_since_fresh = 0;

void OpenFresh(FuzzTable* t) {
  static_cast<void>(RemoveTable(t->name));
  CheckOk(CreateTable(t->name, static_cast<int>(t->names.size()), t->names,
                      t->types));
  const std::vector<FieldHandle> handles = {1, 2, 3, 4};
  CheckOk(AddPrimaryKey(t->name, t->key_count, handles, 0));
  CheckOk(OpenTable(t->name, &t->table, 0, false));
  CheckOk(OpenRecordBuffer(t->table, &t->record));
  CheckOk(OpenRecordBuffer(t->table, &t->current));
  CheckOk(OpenRecordBuffer(t->table, &t->reread));
}

void RemoveTables() {
  static_cast<void>(ExitEngine());
  for (FuzzTable* t : {keyed, ranged}) static_cast<void>(RemoveTable(t->name));
  ::rmdir(directory->c_str());
}

void SetUp() {
  std::string error_text;
  Check(LoadEngine(&error_text));
  CheckOk(InitEngine());
  char pattern[] = "/tmp/fuzz_data_file.XXXXXX";
  Check(::mkdtemp(pattern) != nullptr);
  directory = new std::string(pattern);
  keyed = new FuzzTable{.name = *directory + "/keyed",
                        .names = {"NAME", "AMOUNT", "REMARK", "COUNT"},
                        .types = {"A12", "N", "A255", "N"},
                        .key_count = 1};
  ranged = new FuzzTable{.name = *directory + "/ranged",
                         .names = {"SHORT", "SINCE", "PRICE", "CODE"},
                         .types = {"S", "D", "$", "A3"},
                         .key_count = 0};
  OpenFresh(keyed);
  OpenFresh(ranged);
  std::atexit(RemoveTables);
}

std::string FieldText(RecordHandle record, FieldHandle field) {
  std::string text;
  int32_t value = 0;
  if (GetAlpha(record, field, 256, &text) == kSuccess) return "A" + text;
  if (GetLong(record, field, &value) == kSuccess) {
    return std::string("N").append(std::to_string(value));
  }
  return "?";
}

// The stored record with the buffer's key comes back whole from its line.
void CheckRoundTrip(FuzzTable* t) {
  CheckOk(SearchField(t->table, t->record, 1, kSearchFirst));
  CheckOk(GetRecord(t->table, t->current));
  std::string key;
  CheckOk(GetAlpha(t->current, 1, 256, &key));
  const std::vector<TableField> fields = FieldsOfTable(t->table);
  std::string line;
  CheckOk(VisitRecords(t->table, [&](std::span<const FieldView> values) {
    if (values[0].text != key) return true;
    AppendRecordLine(values, fields, &line);
    return false;
  }));
  TextScanner scanner(testing::TextSource(line, line.size()));
  scanner.NextChar();
  scanner.NextChar();
  CheckOk(EmptyRecordBuffer(t->reread));
  const RecordLineReading reading =
      ReadRecordLine(scanner, t->reread, static_cast<int>(t->names.size()));
  Check(reading.refused_puts.empty() && !reading.number_too_large);
  for (FieldHandle f = 1; f <= t->names.size(); ++f) {
    Check(FieldText(t->current, f) == FieldText(t->reread, f));
    Check(FieldText(t->current, f) == FieldText(t->record, f));
  }
}

void Import(FuzzTable* t, std::string_view file, size_t chunk) {
  TextScanner scanner(testing::TextSource(std::string(file), chunk));
  scanner.NextChar();
  size_t lines = 0;
  while (scanner.CurrentChar() != kFileEndChar) {
    Check(++lines <= file.size() + 1);
    scanner.NextChar();
    const RecordLineReading reading =
        ReadRecordLine(scanner, t->record, static_cast<int>(t->names.size()));
    if (reading.number_too_large) break;
    Check(scanner.CurrentChar() == kLineEndChar ||
          scanner.CurrentChar() == kFileEndChar);
    if (reading.refused_puts.empty()) {
      const EngineResult appended = AppendRecord(t->table, t->record);
      Check(appended == kSuccess || appended == kKeyExists);
      if (appended == kSuccess && t->key_count > 0) CheckRoundTrip(t);
    }
    CheckOk(EmptyRecordBuffer(t->record));
  }
}

}  // namespace
}  // namespace gophertab

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace gophertab;
  if (size == 0) return 0;
  if (directory == nullptr) SetUp();
  // Keeps the gathered transaction, and so each run, small.
  if (++inputs_since_fresh == 2000) {
    inputs_since_fresh = 0;
    for (FuzzTable* t : {keyed, ranged}) {
      CheckOk(CloseTable(t->table));
      OpenFresh(t);
    }
  }
  const size_t chunk = 1 + data[0] % 64;
  const std::string_view file(reinterpret_cast<const char*>(data) + 1,
                              size - 1);
  Import(keyed, file, chunk);
  Import(ranged, file, chunk);
  return 0;
}
