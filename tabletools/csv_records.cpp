/*
 * Converts between table records and CSV records in both directions. For output, each field's
 * value is turned into plain text by its kind and then quoted as needed. For input, MapCsvHeader
 * works out once which field each column belongs to, and PutCsvRecord applies that mapping to
 * every record, so the columns may stand in another order than the table's fields.
 */
#include "tabletools/csv_records.h"

#include <charconv>

#include "common/ascii.h"
#include "tabletools/csv_reader.h"
#include "tabletools/csv_values.h"
#include "tabletools/csv_writer.h"

namespace gophertab {

namespace {

std::string Quoted(std::string_view name) {
  std::string quoted = "\"";
  quoted += name;
  quoted += '"';
  return quoted;
}

// Appends the bare text only; quoting is left to AppendCsvValue. A blank appends nothing, whatever
// its kind.
void AppendValue(const FieldView& value, FieldKind kind, std::string* text) {
  if (value.blank) return;
  switch (kind) {
    case FieldKind::kAlpha:
      text->append(value.text);
      break;
    case FieldKind::kNumber:
    case FieldKind::kCurrency:
      AppendCsvNumber(value.number, text);
      break;
    case FieldKind::kShort: {
      char digits[16];
      const auto [end, ec] = std::to_chars(digits, digits + sizeof digits,
                                           static_cast<int32_t>(value.number));
      static_cast<void>(ec);  // 16 characters always hold an int32.
      text->append(digits, end);
      break;
    }
    case FieldKind::kDate: {
      int16_t month = 0, day = 0, year = 0;
      static_cast<void>(
          DecodeDate(static_cast<int32_t>(value.number), &month, &day, &year));
      AppendCsvDate(year, month, day, text);
      break;
    }
  }
}

}  // namespace

std::string CsvFileName(std::string_view table_name) {
  std::string file_name(table_name);
  file_name.append(".CSV");
  return file_name;
}

bool TakeCsvOption(std::vector<std::string>* args) {
  if (args->empty() || (*args)[0] != "-c") return false;
  args->erase(args->begin());
  return true;
}

void AppendCsvHeader(std::span<const TableField> fields, std::string* line) {
  std::vector<std::string> names;
  for (const TableField& field : fields) names.push_back(field.name);
  AppendCsvRecord(names, line);
}

void AppendCsvRecordLine(std::span<const FieldView> values,
                         std::span<const TableField> fields,
                         std::string* line) {
  // Kept outside the loop because the test for a lone empty value below still needs the last one.
  std::string value;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line->push_back(',');
    value.clear();
    // A field without a kind is written as an empty value, so the columns stay in step with the
    // header.
    if (fields[i].kind) {
      AppendValue(values[i], *fields[i].kind, &value);
    }
    AppendCsvValue(value, line);
  }
  // A lone empty value would be an empty line, which readers pass over.
  if (fields.size() == 1 && value.empty()) line->append("\"\"");
  line->append("\r\n");
}

// Finds each name by a linear search and marks its field in named, which serves both the check for
// duplicates and the one for missing fields. A field without a kind cannot be mapped: naming it
// fails here, and leaving it out fails in the last loop.
bool MapCsvHeader(const CsvRecord& header, std::span<const TableField> fields,
                  CsvColumns* columns, std::string* problem) {
  columns->fields.clear();
  columns->kinds.clear();
  std::vector<bool> named(fields.size(), false);
  for (const std::string& name : header.values) {
    size_t i = 0;
    while (i < fields.size() && !EqualIgnoringAsciiCase(fields[i].name, name)) {
      ++i;
    }
    if (i == fields.size() || !fields[i].kind) {
      *problem = Quoted(name) + " is not a field of the table";
      return false;
    }
    if (named[i]) {
      *problem = Quoted(name) + " is named twice in the header";
      return false;
    }
    named[i] = true;
    // Field handles count from 1. For a table of NAME, CITY the header "city,name" gives the
    // handles 2, 1.
    columns->fields.push_back(static_cast<FieldHandle>(i + 1));
    columns->kinds.push_back(*fields[i].kind);
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!named[i]) {
      *problem = Quoted(fields[i].name) + " is missing from the header";
      return false;
    }
  }
  return true;
}

CsvRecordReading PutCsvRecord(RecordHandle record, const CsvColumns& columns,
                              const CsvRecord& values) {
  CsvRecordReading reading;
  // Checked before any put, so the loop can index columns by value and a record of the wrong
  // length leaves the buffer untouched.
  if (values.values.size() != columns.fields.size()) {
    reading.wrong_count = true;
    return reading;
  }
  for (size_t i = 0; i < values.values.size(); ++i) {
    const EngineResult result = PutCsvValue(record, columns.fields[i],
                                            columns.kinds[i], values.values[i]);
    // A refused value does not stop the rest, so one pass gathers all the refusals of a record.
    if (result != kSuccess) reading.refused_puts.push_back(result);
  }
  return reading;
}

}  // namespace gophertab
