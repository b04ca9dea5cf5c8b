// The records of a CSV file as an import's RecordSource (Tabfill -c): a
// header line that names the table's fields, then one record per CSV
// record, its values put into the fields the header names (csv_records.h).

#ifndef TABLETOOLS_CSV_RECORD_SOURCE_H_
#define TABLETOOLS_CSV_RECORD_SOURCE_H_

#include <string>

#include "tabletools/csv_reader.h"
#include "tabletools/csv_records.h"
#include "tabletools/record_source.h"

namespace gophertab {

class ImportTable;

class CsvRecordSource : public RecordSource {
 public:
  // Reads the header of csv_file (open for reading, at its start; it must
  // outlive the source) and maps it to the fields of table. Where that
  // fails HeaderProblem() is the line to show, and nothing is to be
  // stored. A table that is not Ready has no fields to map: its header is
  // passed over and every record refused as its puts fail.
  CsvRecordSource(TextFile& csv_file, const ImportTable& table);

  const std::string& HeaderProblem() const { return header_problem_; }

  // *shown is "line N: " and the record's text. A record with another
  // number of values than the header is refused as kInvalidFieldCount,
  // nothing of it put, and shown as "line N, 4 values for 5 fields: ...". Where
  // the file stops being CSV, *shown names the line and
  // reading->number_too_large is set: the import ends there as at a number too
  // large in a data file.
  bool Next(RecordHandle record, std::string* shown,
            RecordLineReading* reading) override;

 private:
  std::string file_name_;
  CsvReader reader_;
  CsvColumns columns_;
  bool mapped_ = false;
  std::string header_problem_;
  CsvRecord values_;  // Reused from record to record.
  bool ended_ = false;
};

}  // namespace gophertab

#endif  // TABLETOOLS_CSV_RECORD_SOURCE_H_
