// The data file, as written:
//
//   file   := line*                        (empty for a table without records)
//   line   := value ("," value)* CR LF     (one value per field, field order)
//   value  := '"' text '"'                 ("A" field; "" when blank)
//           | ['-'] digit+                 ("N", "S", "$": GetLong)
//           | yyyy mm dd                   ("D": ZeroPadded, 2 digits at least)
//           | (nothing)                    (a type of no kind)
//
// As read, through the TextScanner (lines end at CR LF, CR or LF and are
// read whole; character 26 ends the file), every line is one record:
//
//   line   := item ("," item)*
//   item   := blank* '"' char* '"' rest    (text up to the next '"', across
//                                           line ends and commas; PutAlpha;
//                                           over 255 characters refused)
//           | blank* ['-'] digit* rest     (PutLong of all the digits; no
//                                           digits gives 0)
//   rest   := anything up to the next ','  (passed over)
//
// A comma that ends a line adds no value; a comma followed by blanks only
// adds the number 0. The '-' counts only directly before a digit, so that
// the negative numbers that the writer writes come back.

#include "tabletools/data_file.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "common/text_routines.h"
#include "common/text_scanner.h"

namespace gophertab {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void AppendNumber(int32_t value, std::string* line) {
  char digits[16];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof(digits), value);
  static_cast<void>(ec);  // 16 characters always hold an int32.
  line->append(digits, end);
}

void AppendValue(RecordHandle record, FieldHandle field,
                 std::optional<FieldKind> kind, std::string* line) {
  if (!kind) return;
  const FieldReading value = ReadField(record, field, kind);
  switch (*kind) {
    case FieldKind::kAlpha:
      line->push_back('"');
      line->append(value.text);
      line->push_back('"');
      break;
    case FieldKind::kDate:
      line->append(ZeroPadded(value.year, 2));
      line->append(ZeroPadded(value.month, 2));
      line->append(ZeroPadded(value.day, 2));
      break;
    case FieldKind::kNumber:
    case FieldKind::kCurrency:
    case FieldKind::kShort:
      AppendNumber(value.number, line);
      break;
  }
}

// Reads the run of digits at the scanner's place, every one of them, so
// that no count of leading zeros can cut off the digits that matter. False
// when the value lies outside the signed 32-bit range. The scanner is left
// on the first character that is not a digit.
bool ReadNumberDigits(TextScanner& scanner, bool negative, int32_t* value) {
  const int64_t bound = negative ? int64_t{2147483648} : int64_t{2147483647};
  int64_t magnitude = 0;
  bool fits = true;
  while (IsDigit(scanner.CurrentChar())) {
    if (fits) {
      magnitude = magnitude * 10 + (scanner.CurrentChar() - '0');
      fits = magnitude <= bound;
    }
    scanner.NextChar();
  }
  if (!fits) return false;
  *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

}  // namespace

std::string DataFileName(std::string_view table_name) {
  std::string file_name(table_name);
  file_name.append(".QED");
  return file_name;
}

void AppendRecordLine(TableHandle table, RecordHandle record,
                      std::span<const TableField> fields, std::string* line) {
  static_cast<void>(GetRecord(table, record));
  for (size_t i = 0; i < fields.size(); ++i) {
    AppendValue(record, static_cast<FieldHandle>(i + 1), fields[i].kind, line);
    line->append(i + 1 < fields.size() ? "," : "\r\n");
  }
}

RecordLineReading ReadRecordLine(TextScanner& scanner, RecordHandle record,
                                 int field_count) {
  RecordLineReading reading;
  int field = 1;
  do {
    scanner.SkipBlanks();
    EngineResult result;
    if (scanner.CurrentChar() == '"') {
      bool cut = false;
      const std::string text = scanner.ReadQuotedText(kMaxTextLength, &cut);
      // Longer than any field: refused, as the engine refuses a text longer
      // than its field, never stored cut.
      result = cut ? kTextTooLong
                   : PutAlpha(record, static_cast<FieldHandle>(field), text);
    } else {
      bool negative = false;
      if (scanner.CurrentChar() == '-') {
        scanner.NextChar();
        negative = true;
      }
      int32_t value = 0;
      // A '-' without a digit right after it leaves a value without digits,
      // 0. Blanks before the digits were passed over above.
      if (!negative || IsDigit(scanner.CurrentChar())) {
        if (!ReadNumberDigits(scanner, negative, &value)) {
          reading.number_too_large = true;
          return reading;
        }
      }
      result = PutLong(record, static_cast<FieldHandle>(field), value);
    }
    if (result != kSuccess) reading.refused_puts.push_back(result);
    scanner.SkipPastComma();
    ++field;
  } while (scanner.CurrentChar() != kLineEndChar &&
           scanner.CurrentChar() != kFileEndChar && field <= field_count);
  if (field > field_count) scanner.SkipToLineEnd();
  return reading;
}

}  // namespace gophertab
