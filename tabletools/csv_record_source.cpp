/*
 * Feeds an import from a CSV file, one record per call of Next. The constructor uses up the header
 * and turns it into columns_, by which Next then puts each record's values into the caller's
 * record buffer. Refused puts are handed back in the reading and do not end the source.
 */
#include "tabletools/csv_record_source.h"

#include "common/table_layout.h"
#include "common/text_file.h"
#include "tabletools/import_table.h"

namespace gophertab {

namespace {

std::string NotCsv(const std::string& file_name, int64_t line) {
  return file_name + " line " + std::to_string(line) + " is not CSV";
}

}  // namespace

CsvRecordSource::CsvRecordSource(TextFile& csv_file, const ImportTable& table)
    : file_name_(csv_file.Name()), reader_(csv_file) {
  CsvRecord header;
  const bool has_header = reader_.Next(&header);
  // The header has been read by now even if the table is not ready, so Next starts at the first
  // data record either way.
  if (!table.Ready()) return;
  if (!has_header) {
    header_problem_ = reader_.Malformed()
                          ? NotCsv(file_name_, reader_.MalformedLine())
                          : file_name_ + " has no header line";
    return;
  }
  mapped_ = MapCsvHeader(header, FieldsOfTable(table.Handle()), &columns_,
                         &header_problem_);
}

bool CsvRecordSource::Next(RecordHandle record, std::string* shown,
                           RecordLineReading* reading) {
  *reading = RecordLineReading();
  if (ended_) return false;
  if (!reader_.Next(&values_)) {
    // Set before the error is reported: a malformed file gives one last entry with true, and the
    // call after it returns false.
    ended_ = true;
    if (!reader_.Malformed()) return false;
    *shown = NotCsv(file_name_, reader_.MalformedLine());
    reading->number_too_large = true;
    return true;
  }
  shown->assign("line ").append(std::to_string(values_.line));
  if (!mapped_) {
    // The table could not be opened: the put fails as it does for a line
    // of a data file.
    const EngineResult put = PutAlpha(record, 1, "");
    if (put != kSuccess) reading->refused_puts.push_back(put);
    shown->append(": ").append(values_.text);
    return true;
  }
  const CsvRecordReading put = PutCsvRecord(record, columns_, values_);
  reading->refused_puts = put.refused_puts;
  if (put.wrong_count) {
    // A wrong count travels as one more refused put, so the caller needs no separate case for it.
    reading->refused_puts.push_back(kInvalidFieldCount);
    shown->append(", ")
        .append(std::to_string(values_.values.size()))
        .append(" values for ")
        .append(std::to_string(columns_.fields.size()))
        .append(" fields");
  }
  shown->append(": ").append(values_.text);
  return true;
}

}  // namespace gophertab
