/*
 * Derives a table's fields from a CSV file in one pass. The header gives the names, and each later
 * record feeds one CsvFieldTyping per column. The types are settled only after the last record,
 * since a single value can still turn a date or number column into text.
 */
#include "tabletools/csv_schema.h"

#include <vector>

#include "common/engine/engine.h"
#include "tabletools/csv_reader.h"
#include "tabletools/csv_values.h"

namespace gophertab {

namespace {

std::string LineOf(std::string_view file_name, int64_t line) {
  return std::string(file_name) + " line " + std::to_string(line);
}

}  // namespace

// On failure *schema may be partly filled, names without all their types, so it is usable only
// after true.
bool ReadCsvSchema(CsvReader& reader, std::string_view file_name,
                   Schema* schema, std::string* problem) {
  schema->field_names.clear();
  schema->field_types.clear();
  CsvRecord record;
  if (!reader.Next(&record)) {
    *problem = reader.Malformed()
                   ? LineOf(file_name, reader.MalformedLine()) + " is not CSV"
                   : std::string(file_name) + " has no header line";
    return false;
  }
  if (record.values.size() > static_cast<size_t>(kMaxFields)) {
    *problem = std::string(file_name) + " has more than " +
               std::to_string(kMaxFields) + " fields";
    return false;
  }
  schema->field_names = record.values;
  std::vector<CsvFieldTyping> typings(record.values.size());
  while (reader.Next(&record)) {
    // Also keeps the index into record.values below within bounds.
    if (record.values.size() != typings.size()) {
      *problem = LineOf(file_name, record.line) + " has " +
                 std::to_string(record.values.size()) + " values, the header " +
                 std::to_string(typings.size());
      return false;
    }
    for (size_t i = 0; i < typings.size(); ++i)
      typings[i].Add(record.values[i]);
  }
  // Next returns false at the end of the file and at malformed text alike, so the two must be told
  // apart before the typings count as complete.
  if (reader.Malformed()) {
    *problem = LineOf(file_name, reader.MalformedLine()) + " is not CSV";
    return false;
  }
  for (size_t i = 0; i < typings.size(); ++i) {
    const std::string type = typings[i].TypeText();
    // The width limit concerns text columns only; a long number such as 300 digits still passes as
    // N.
    if (type[0] == 'A' &&
        typings[i].LongestValue() > static_cast<size_t>(kMaxAlphaWidth)) {
      *problem = "\"" + schema->field_names[i] + "\" has a value of " +
                 std::to_string(typings[i].LongestValue()) +
                 " characters, more than " + std::to_string(kMaxAlphaWidth);
      return false;
    }
    schema->field_types.push_back(type);
  }
  return true;
}

std::string CsvSchemaLine(std::string_view field_name, std::string_view type) {
  if (type == "D") {
    std::string line = "\"";
    line += field_name;
    line += "\",\"D\",8,0";
    return line;
  }
  std::string line = SchemaLine(field_name, type);
  // SchemaLine ends its line with CR LF, and the caller wants the line without it.
  line.resize(line.size() - 2);  // The CR LF.
  return line;
}

}  // namespace gophertab
