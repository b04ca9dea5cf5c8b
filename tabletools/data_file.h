// The data file of a table: the table name plus ".QED", one line per record
// in the engine's record order, the values of the fields in field order
// separated by commas. Tabdump writes it (AppendRecordLine); Tabfill reads it
// line by line into a record buffer (ReadRecordLine). The grammar, as
// written and as read, is in data_file.cpp.

#ifndef TABLETOOLS_DATA_FILE_H_
#define TABLETOOLS_DATA_FILE_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/engine/engine.h"
#include "common/table_layout.h"

namespace gophertab {

class TextScanner;

// table_name + ".QED": the name exactly as given, directory part included.
std::string DataFileName(std::string_view table_name);

// Appends a record, as VisitRecords gives its values, to line as one line
// of the data file, CR LF included: one value per field of the table's
// FieldsOfTable: "A" a quoted text ("" when blank), "N", "S", "$" the
// number truncated toward zero, in decimal ('-' in front when negative; 0
// when blank or outside the signed 32-bit range, as GetLong reads it), "D"
// the date as year, month and day run together (ZeroPadded with 2 digits
// each: 19930124; 000000 when blank), a field of no kind nothing. Nothing
// is escaped. REQUIRES: values holds one value per field.
void AppendRecordLine(std::span<const FieldView> values,
                      std::span<const TableField> fields, std::string* line);

// What ReadRecordLine met on a line besides values that were stored.
struct RecordLineReading {
  // The results of the puts that the engine refused (and kTextTooLong for a
  // text longer than any field), in the order of the values; reading went
  // on after each.
  std::vector<EngineResult> refused_puts;
  // A number value outside the signed 32-bit range stopped the reading:
  // nothing from it on was stored, and the scanner stands inside the line.
  bool number_too_large = false;
};

// Reads one line into the record buffer: value i goes to field i with
// PutAlpha (a quoted text; one longer than 255 characters is not put but
// refused as kTextTooLong) or PutLong (a number: the value of every digit
// of the run at the value's start, leading zeros however many, negative
// when a '-' stands directly before the digits, 0 when there are none). Values
// beyond field_count are passed over; fields without a value are left as they
// are. An empty line stores 0 into field 1. Nothing is written on the console.
// REQUIRES: the scanner stands on the first character of the line (on the
// kLineEndChar or kFileEndChar that ends it for an empty line). Unless the
// reading stopped at a number, it returns with the scanner on the line's
// kLineEndChar or kFileEndChar.
RecordLineReading ReadRecordLine(TextScanner& scanner, RecordHandle record,
                                 int field_count);

}  // namespace gophertab

#endif  // TABLETOOLS_DATA_FILE_H_
