// A table's records as CSV records and back: the header of field names and
// one record per table record, values as the table's view reads them
// (Tabdump -c), and the values of a CSV record put into a record buffer by
// the header's names (Tabfill -c). The value forms are csv_values.h's.

#ifndef TABLETOOLS_CSV_RECORDS_H_
#define TABLETOOLS_CSV_RECORDS_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/engine/engine.h"
#include "common/table_layout.h"

namespace gophertab {

struct CsvRecord;

// table_name + ".CSV": the name exactly as given, directory part included.
std::string CsvFileName(std::string_view table_name);

// Whether the tool's arguments start with "-c" (its file is the table's CSV
// file), which it then takes off args.
bool TakeCsvOption(std::vector<std::string>* args);

// Appends the header record (the fields' names), CR LF included.
void AppendCsvHeader(std::span<const TableField> fields, std::string* line);

// Appends a record, as VisitRecords gives its values, as one CSV record,
// CR LF included: per field a blank as the empty value, a text as it
// stands (quoted when it needs it), "N" and "$" with their fraction
// (AppendCsvNumber), "S" in decimal, "D" as "yyyy-mm-dd". REQUIRES: values
// holds one value per field.
void AppendCsvRecordLine(std::span<const FieldView> values,
                         std::span<const TableField> fields, std::string* line);

// Which field each value of a record goes to: value i to fields[i], of
// kinds[i].
struct CsvColumns {
  std::vector<FieldHandle> fields;
  std::vector<FieldKind> kinds;
};

// Maps the header's names to the table's fields, letter case ignored as
// the engine ignores it. False, with *problem the line to show, when a
// name is not a field of the table (`"PRICE" is not a field of the
// table`), names one twice (`"CITY" is named twice in the header`), or a
// field is not named (`"CITY" is missing from the header`).
bool MapCsvHeader(const CsvRecord& header, std::span<const TableField> fields,
                  CsvColumns* columns, std::string* problem);

// What PutCsvRecord met besides the values it stored.
struct CsvRecordReading {
  // The results of the puts refused (PutCsvValue), in value order; the
  // other values were put.
  std::vector<EngineResult> refused_puts;
  // The record holds another number of values than the header: nothing
  // was put.
  bool wrong_count = false;
};

// Puts the values of a record into the record buffer by columns.
CsvRecordReading PutCsvRecord(RecordHandle record, const CsvColumns& columns,
                              const CsvRecord& values);

}  // namespace gophertab

#endif  // TABLETOOLS_CSV_RECORDS_H_
