// The data file, as written:
//
//   file   := line*                        (empty for a table without records)
//   line   := value ("," value)* CR LF     (one value per field, field order)
//   value  := '"' text '"'                 ("A" field; "" when blank)
//           | ['-'] digit+                 ("N", "S", "$": GetLong)
//           | yyyy mm dd                   ("D": ZeroPadded, 2 digits at least)
//           | (nothing)                    (any other type)
//
// As read, through the TextScanner (lines end at CR LF, CR or LF and are
// read whole; character 26 ends the file), every line is one record:
//
//   line   := item ("," item)*
//   item   := blank* '"' char* '"' rest    (text up to the next '"', across
//                                           line ends and commas; PutAlpha)
//           | blank* ['-'] digit* rest     (PutLong; no digits gives 0)
//   rest   := anything up to the next ','  (passed over)
//
// A comma that ends a line adds no value; a comma followed by blanks only
// adds the number 0. The '-' counts only directly before a digit, so that
// the negative numbers that the writer writes come back.

#include "tabletools/data_file.h"

#include <charconv>
#include <cstdint>

#include "common/text_routines.h"
#include "common/text_scanner.h"

namespace gophertab {

namespace {

// GetFieldName/GetFieldType/GetAlpha sizes: the text plus its terminator.
constexpr int kTypeTextSize = kMaxFieldNameLength + 1;
constexpr int kAlphaSize = kMaxTextLength + 1;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void AppendNumber(int32_t value, std::string* line) {
  char digits[16];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof(digits), value);
  static_cast<void>(ec);  // 16 characters always hold an int32.
  line->append(digits, end);
}

void AppendValue(RecordHandle record, FieldHandle field, char kind,
                 std::string* line) {
  switch (kind) {
    case 'A': {
      bool blank = false;
      static_cast<void>(IsFieldBlank(record, field, &blank));
      std::string text;
      if (!blank) static_cast<void>(GetAlpha(record, field, kAlphaSize, &text));
      line->push_back('"');
      line->append(text);
      line->push_back('"');
      break;
    }
    case 'D': {
      int32_t date = 0;
      int16_t month = 0, day = 0, year = 0;
      static_cast<void>(GetDate(record, field, &date));
      static_cast<void>(DecodeDate(date, &month, &day, &year));
      line->append(ZeroPadded(year, 2));
      line->append(ZeroPadded(month, 2));
      line->append(ZeroPadded(day, 2));
      break;
    }
    case 'N':
    case 'S':
    case '$': {
      int32_t value = 0;
      static_cast<void>(GetLong(record, field, &value));
      AppendNumber(value, line);
      break;
    }
    default:
      break;
  }
}

// The value of a digit run ("0" in front, as ReadDigits gives it), false
// when it lies outside the signed 32-bit range.
bool NumberFromDigits(std::string_view digits, bool negative, int32_t* value) {
  const int64_t bound = negative ? int64_t{2147483648} : int64_t{2147483647};
  int64_t magnitude = 0;
  for (char c : digits) {
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > bound) return false;
  }
  *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

}  // namespace

std::string DataFileName(std::string_view table_name) {
  std::string file_name(table_name);
  file_name.append(".QED");
  return file_name;
}

std::string FieldKinds(TableHandle table) {
  int16_t field_count = 0;
  static_cast<void>(CountFields(table, &field_count));
  std::string kinds;
  for (int i = 1; i <= field_count; ++i) {
    std::string type;
    static_cast<void>(
        GetFieldType(table, static_cast<FieldHandle>(i), kTypeTextSize, &type));
    kinds.push_back(type.empty() ? '\0' : type[0]);
  }
  return kinds;
}

void AppendRecordLine(TableHandle table, RecordHandle record,
                      std::string_view kinds, std::string* line) {
  static_cast<void>(GetRecord(table, record));
  for (size_t i = 0; i < kinds.size(); ++i) {
    AppendValue(record, static_cast<FieldHandle>(i + 1), kinds[i], line);
    line->append(i + 1 < kinds.size() ? "," : "\r\n");
  }
}

std::string RecordLine(TableHandle table, RecordHandle record) {
  std::string line;
  AppendRecordLine(table, record, FieldKinds(table), &line);
  return line;
}

RecordLineReading ReadRecordLine(TextScanner& scanner, RecordHandle record,
                                 int field_count) {
  RecordLineReading reading;
  int field = 1;
  do {
    scanner.SkipBlanks();
    EngineResult result;
    if (scanner.CurrentChar() == '"') {
      const std::string text = scanner.ReadQuotedText(kMaxTextLength);
      result = PutAlpha(record, static_cast<FieldHandle>(field), text);
    } else {
      bool negative = false;
      if (scanner.CurrentChar() == '-') {
        scanner.NextChar();
        negative = true;
      }
      int32_t value = 0;
      // A '-' without a digit right after it leaves a value without digits,
      // 0; ReadDigits would pass over blanks after it.
      if (!negative || IsDigit(scanner.CurrentChar())) {
        const std::string digits = scanner.ReadDigits("0", kMaxTextLength);
        if (!NumberFromDigits(digits, negative, &value)) {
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
