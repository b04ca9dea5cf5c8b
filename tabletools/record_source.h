// Where an import's records come from, one at a time, into the table's
// record buffer: the lines of a data file (QedRecordSource), or any other
// reader that fills the buffer the same way.

#ifndef TABLETOOLS_RECORD_SOURCE_H_
#define TABLETOOLS_RECORD_SOURCE_H_

#include <string>

#include "common/engine/engine.h"
#include "common/text_scanner.h"
#include "tabletools/data_file.h"

namespace gophertab {

class TextFile;

class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // Reads the next record into record, a buffer that the caller has
  // blanked, and answers true; false at the end of the input, nothing read.
  // *shown: the record's text as the console shows it when it is not
  // stored. *reading: the puts the engine refused, and whether a number
  // too large stopped the reading (the import then ends). A read error is
  // a runtime failure.
  virtual bool Next(RecordHandle record, std::string* shown,
                    RecordLineReading* reading) = 0;
};

// The lines of a data file (data_file.h's format), one record each.
class QedRecordSource : public RecordSource {
 public:
  // data_file: open for reading; it must outlive the source.
  QedRecordSource(TextFile& data_file, int field_count);

  bool Next(RecordHandle record, std::string* shown,
            RecordLineReading* reading) override;

 private:
  TextScanner scanner_;
  int field_count_;
};

}  // namespace gophertab

#endif  // TABLETOOLS_RECORD_SOURCE_H_
