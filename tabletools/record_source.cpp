#include "tabletools/record_source.h"

#include "common/text_file.h"

namespace gophertab {

QedRecordSource::QedRecordSource(TextFile& data_file, int field_count)
    : scanner_(data_file), field_count_(field_count) {
  scanner_.NextChar();
}

bool QedRecordSource::Next(RecordHandle record, std::string* shown,
                           RecordLineReading* reading) {
  if (scanner_.CurrentChar() == kFileEndChar) return false;
  // Before the line is entered the scanner holds it whole in ScanLine.
  *shown = scanner_.ScanLine();
  scanner_.NextChar();
  *reading = ReadRecordLine(scanner_, record, field_count_);
  return true;
}

}  // namespace gophertab
