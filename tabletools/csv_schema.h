// The fields that Tabform -c makes a table of from a CSV file: one per
// name of its header line, in header order, each typed from every value
// the file holds for it (CsvFieldTyping).

#ifndef TABLETOOLS_CSV_SCHEMA_H_
#define TABLETOOLS_CSV_SCHEMA_H_

#include <string>
#include <string_view>

#include "tabletools/schema_file.h"

namespace gophertab {

class CsvReader;

// Reads every record of the CSV file into *schema: the header's names as
// the field names, and a type text per field. False, with *problem the
// line to show (naming the file as file_name), when the file has no header
// line, more than kMaxFields names, a record with another number of values
// than the header, a value longer than kMaxAlphaWidth in a field typed A,
// or stops being CSV; nothing is to be made then. Names are not judged
// here: CreateTable refuses those it cannot take.
bool ReadCsvSchema(CsvReader& reader, std::string_view file_name,
                   Schema* schema, std::string* problem);

// The line of the schema file that makes the field (CR LF left out), as
// Tabdump writes it ("NAME","C",25,0 for A25, "PRICE","N",8,0 for N), but
// "SINCE","D",8,0 for a date, so that a schema file of these lines makes
// the same table.
std::string CsvSchemaLine(std::string_view field_name, std::string_view type);

}  // namespace gophertab

#endif  // TABLETOOLS_CSV_SCHEMA_H_
