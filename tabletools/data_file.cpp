// The data file, as written:
//
//   file   := line*                        (empty for a table without records)
//   line   := value ("," value)* CR LF     (one value per field, field order)
//   value  := '"' text '"'                 ("A" field; "" when blank)
//           | ['-'] digit+                 ("N", "S", "$": as GetLong reads)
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

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include "common/text_routines.h"
#include "common/text_scanner.h"

namespace gophertab {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The most characters that a value of a kind other than "A" takes: an
// int32 with its sign, or a date's eight digits.
constexpr size_t kMostNumberChars = 11;

// Writes the number at out; returns the end.
char* PutNumber(int32_t value, char* out) {
  return std::to_chars(out, out + kMostNumberChars, value).ptr;
}

// As ZeroPadded(part, 2) for a part of a date (0..9999).
char* PutDatePart(int part, char* out) {
  if (part < 10) *out++ = '0';
  return PutNumber(part, out);
}

// The number as GetLong reads it: truncated toward zero; 0 when blank,
// outside the signed 32-bit range, or not a number.
int32_t LongOf(const FieldView& value) {
  // The bounds of the numbers whose whole part is an int32; the negated
  // test also refuses NaN. The conversion truncates.
  if (value.blank ||
      !(value.number > -2147483649.0 && value.number < 2147483648.0)) {
    return 0;
  }
  return static_cast<int32_t>(value.number);
}

// Writes the value at out, which has room for it; returns the end.
char* PutValue(const FieldView& value, FieldKind kind, char* out) {
  switch (kind) {
    case FieldKind::kAlpha:
      *out++ = '"';
      out = std::copy(value.text.begin(), value.text.end(), out);
      *out++ = '"';
      return out;
    case FieldKind::kDate: {
      int16_t year = 0, month = 0, day = 0;
      // A blank date, day 0, decodes to parts 0.
      static_cast<void>(DecodeDate(LongOf(value), &month, &day, &year));
      out = PutDatePart(year, out);
      out = PutDatePart(month, out);
      return PutDatePart(day, out);
    }
    case FieldKind::kNumber:
    case FieldKind::kCurrency:
    case FieldKind::kShort:
      return PutNumber(LongOf(value), out);
  }
  return out;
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

void AppendRecordLine(std::span<const FieldView> values,
                      std::span<const TableField> fields, std::string* line) {
  if (fields.empty()) return;
  // Made room for at once and written in place: a table's lines are
  // written a million at a time.
  const size_t start = line->size();
  size_t most = start + 2;  // CR LF.
  for (size_t i = 0; i < fields.size(); ++i) {
    most += 1 + (fields[i].kind == FieldKind::kAlpha ? values[i].text.size() + 2
                                                     : kMostNumberChars);
  }
  line->resize(most);
  char* const begin = line->data();
  char* out = begin + start;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) *out++ = ',';
    if (fields[i].kind) out = PutValue(values[i], *fields[i].kind, out);
  }
  *out++ = '\r';
  *out++ = '\n';
  line->resize(static_cast<size_t>(out - begin));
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
