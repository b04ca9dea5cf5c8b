/*
 * Reads and writes the CSV forms of numbers and dates, puts a value into a record field by the
 * field's kind, and guesses a column's type from its values. The same two parsers serve
 * PutCsvValue and CsvFieldTyping, so a column is typed D or N only if each of its nonempty values
 * parses as that kind. Changing what a parser accepts changes both.
 */
#include "tabletools/csv_values.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "common/text_routines.h"

namespace gophertab {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of the digits at text[from, from + count). REQUIRES: digits.
int Digits(std::string_view text, size_t from, size_t count) {
  int value = 0;
  for (size_t i = from; i < from + count; ++i)
    value = value * 10 + (text[i] - '0');
  return value;
}

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

}  // namespace

// Judges the form alone, not the size: an optional sign, digits and at most one point. "5." and
// ".5" pass; "-", "." and "1e5" do not.
bool IsCsvNumberForm(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-'))
    text.remove_prefix(1);
  bool digit = false;
  bool point = false;
  for (char c : text) {
    if (IsDigit(c)) {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

bool ParseCsvNumber(std::string_view text, double* value) {
  if (!IsCsvNumberForm(text)) return false;
  // from_chars takes a '-' but no '+'.
  if (text[0] == '+') text.remove_prefix(1);
  const auto [end, error] = std::from_chars(
      text.data(), text.data() + text.size(), *value, std::chars_format::fixed);
  // A number in proper form can still fail here, as a 1 with 400 zeros does, because it does not
  // fit a double.
  return error == std::errc() && end == text.data() + text.size() &&
         std::isfinite(*value);
}

// Settles only the layout; whether the day exists is left to EncodeDate. The year has four digits,
// so at most 9999, and the casts to int16_t lose nothing.
bool ParseCsvDate(std::string_view text, int32_t* day_number) {
  int year = 0, month = 0, day = 0;
  if (text.size() == 10 && text[4] == '-' && text[7] == '-' &&
      AllDigits(text.substr(0, 4)) && AllDigits(text.substr(5, 2)) &&
      AllDigits(text.substr(8, 2))) {
    year = Digits(text, 0, 4);
    month = Digits(text, 5, 2);
    day = Digits(text, 8, 2);
  } else if (text.size() == 8 && AllDigits(text)) {
    year = Digits(text, 0, 4);
    month = Digits(text, 4, 2);
    day = Digits(text, 6, 2);
  } else {
    return false;
  }
  return EncodeDate(static_cast<int16_t>(month), static_cast<int16_t>(day),
                    static_cast<int16_t>(year), day_number) == kSuccess;
}

void AppendCsvNumber(double value, std::string* text) {
  // The longest fixed form of a finite double: 309 digits before the
  // point, about 770 after it for the smallest.
  char digits[1100];
  // Without a precision, to_chars writes the shortest digits that read back as the same double:
  // 0.1 gives "0.1".
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value,
                                          std::chars_format::fixed);
  static_cast<void>(error);
  text->append(digits, end);
}

void AppendCsvDate(int16_t year, int16_t month, int16_t day,
                   std::string* text) {
  text->append(ZeroPadded(year, 4));
  text->push_back('-');
  text->append(ZeroPadded(month, 2));
  text->push_back('-');
  text->append(ZeroPadded(day, 2));
}

EngineResult PutCsvValue(RecordHandle record, FieldHandle field, FieldKind kind,
                         std::string_view value) {
  // An empty value takes this way for every kind, so it never reaches the parsers, which would
  // refuse it.
  if (value.empty() || kind == FieldKind::kAlpha) {
    return PutAlpha(record, field, value);
  }
  if (kind == FieldKind::kDate) {
    int32_t day_number = 0;
    if (!ParseCsvDate(value, &day_number)) return kInvalidDate;
    return PutLong(record, field, day_number);
  }
  double number = 0;
  if (!ParseCsvNumber(value, &number)) {
    // Tells a number too large for a double from a text that is no number at all.
    return IsCsvNumberForm(value) ? kValueOutOfRange : kTypeMismatch;
  }
  if (kind != FieldKind::kShort) return PutDouble(record, field, number);
  // A fraction is refused, not rounded: "2.0" is put as 2, "2.5" is out of range.
  if (number != std::trunc(number)) return kValueOutOfRange;
  // PutLong judges the short range; this only keeps the cast defined.
  if (number < -32768 || number > 32768) return kValueOutOfRange;
  return PutLong(record, field, static_cast<int32_t>(number));
}

void CsvFieldTyping::Add(std::string_view value) {
  if (value.size() > longest_) longest_ = value.size();
  if (value.empty()) return;
  any_value_ = true;
  int32_t day_number = 0;
  double number = 0;
  // Once a flag has fallen it stays down, and later values skip that parser.
  if (all_dates_ && !ParseCsvDate(value, &day_number)) all_dates_ = false;
  if (all_numbers_ && !ParseCsvNumber(value, &number)) all_numbers_ = false;
}

std::string CsvFieldTyping::TypeText() const {
  if (!any_value_) return "A1";
  // Dates are asked first because eight digits can be both: a column of only "19790505" becomes D,
  // but with "12" added it becomes N. "1979-05-05" beside "12" is neither and gives A10.
  if (all_dates_) return "D";
  if (all_numbers_) return "N";
  return "A" + std::to_string(longest_);
}

}  // namespace gophertab
