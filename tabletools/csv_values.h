// What a CSV value means to a field of a table: the number and date forms
// by which Tabform -c types a field, Tabfill -c puts a value into one, and
// Tabdump -c writes one out, so that what one writes the others read back.

#ifndef TABLETOOLS_CSV_VALUES_H_
#define TABLETOOLS_CSV_VALUES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/engine/engine.h"
#include "common/engine/field_kind.h"

namespace gophertab {

// Whether text has the form of a number: an optional '+' or '-', then
// digits with at most one decimal point among them, at least one digit,
// nothing else ("12", "-12.50", ".5", "7.").
bool IsCsvNumberForm(std::string_view text);

// The number that text of that form stands for, rounded to the nearest
// double. False when text is not of the form or lies beyond a double.
bool ParseCsvNumber(std::string_view text, double* value);

// The day number (engine.h) of a date written as ISO 8601 "1979-05-05" or
// as eight digits "19790505", years 1 to 9999. False for anything else,
// also for a day that no month has.
bool ParseCsvDate(std::string_view text, int32_t* day_number);

// Appends value in fixed notation (no exponent), with the fewest digits
// that read back as the same double: 12.5, 1250, 0.1, -3.
void AppendCsvNumber(double value, std::string* text);

// Appends the date as ISO 8601, "yyyy-mm-dd".
void AppendCsvDate(int16_t year, int16_t month, int16_t day, std::string* text);

// Puts value into the field of the record buffer as the field's kind reads
// it. The empty value blanks the field. kAlpha: the text as it stands
// (kTextTooLong when longer than the field). kNumber, kCurrency: a number
// (kTypeMismatch when value is not of the form, kValueOutOfRange beyond a
// double). kShort: a whole number from -32767 to 32767 ("12.0" too;
// kTypeMismatch, kValueOutOfRange). kDate: a date (kInvalidDate when not
// one). On refusal the field keeps its value.
[[nodiscard]] EngineResult PutCsvValue(RecordHandle record, FieldHandle field,
                                       FieldKind kind, std::string_view value);

// The type that Tabform -c gives a field, from every value it holds.
class CsvFieldTyping {
 public:
  void Add(std::string_view value);

  // "D" when every value that is not empty is a date, else "N" when every
  // one is a number, else "A" with the width of the longest value. A field
  // with no value but empty ones is "A1". REQUIRES: LongestValue() is at
  // most kMaxAlphaWidth.
  std::string TypeText() const;
  // The length in bytes of the longest value added.
  size_t LongestValue() const { return longest_; }

 private:
  bool any_value_ = false;
  bool all_dates_ = true;
  bool all_numbers_ = true;
  size_t longest_ = 0;
};

}  // namespace gophertab

#endif  // TABLETOOLS_CSV_VALUES_H_
