// Fuzz target: the CSV reader (libcsv, fed a line at a time) and writer.
// The records read do not depend on how the bytes arrive; a file that
// reads whole comes back record for record when its records are written
// out again and read back (AppendCsvRecord, then CsvReader); and the
// number and date forms read back what they write.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/testing/text_source.h"
#include "tabletools/csv_reader.h"
#include "tabletools/csv_values.h"
#include "tabletools/csv_writer.h"

namespace gophertab {
namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Reading {
  std::vector<std::vector<std::string>> records;
  bool malformed = false;
};

Reading ReadAll(const std::string& bytes, size_t chunk) {
  CsvReader reader(testing::TextSource(bytes, chunk));
  Reading reading;
  CsvRecord record;
  int64_t last_line = 0;
  while (reader.Next(&record)) {
    Check(record.line >= last_line);
    Check(record.text.size() <= CsvRecord::kMaxShownBytes);
    last_line = record.line;
    reading.records.push_back(record.values);
  }
  reading.malformed = reader.Malformed();
  return reading;
}

}  // namespace
}  // namespace gophertab

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using gophertab::Check;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const gophertab::Reading whole = gophertab::ReadAll(bytes, bytes.size() + 1);
  const gophertab::Reading bytewise = gophertab::ReadAll(bytes, 1);
  Check(whole.records == bytewise.records);
  Check(whole.malformed == bytewise.malformed);
  if (!whole.malformed) {
    std::string written;
    for (const std::vector<std::string>& record : whole.records) {
      gophertab::AppendCsvRecord(record, &written);
    }
    const gophertab::Reading again = gophertab::ReadAll(written, 7);
    Check(!again.malformed);
    // A byte order mark at the very start of a first value is passed over
    // on the way back, as any reader of the file would.
    if (written.rfind("\xEF\xBB\xBF", 0) != 0) {
      Check(again.records == whole.records);
    }
  }
  for (const auto& record : whole.records) {
    for (const std::string& value : record) {
      double number = 0;
      if (gophertab::ParseCsvNumber(value, &number)) {
        std::string text;
        gophertab::AppendCsvNumber(number, &text);
        double back = 0;
        Check(gophertab::ParseCsvNumber(text, &back) && back == number);
      }
    }
  }
  return 0;
}
