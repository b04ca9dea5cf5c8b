// Private to the table engine: field types and the values a record buffer
// holds. A value is kept in the form the table file stores it, so that
// binding, reading back, comparing and ordering agree everywhere.
//
// Blank values, chosen to sort before every value a put can store:
//   "A" the empty text; "N" and "$" -infinity; "S" -32768; "D" day 0.

#ifndef COMMON_ENGINE_ENGINE_FIELDS_H_
#define COMMON_ENGINE_ENGINE_FIELDS_H_

#ifndef GOPHERTAB_ENGINE_PRIVATE
#error "private to the table engine; tools include common/engine/engine.h"
#endif

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "common/engine/engine_result.h"
#include "common/engine/field_kind.h"

namespace gophertab {

// How a field's values are stored in the table file.
enum class StorageClass { kText, kReal, kInteger };

struct FieldType {
  FieldKind kind = FieldKind::kNumber;
  int width = 0;  // kAlpha only: 1..255.
};

inline constexpr int32_t kMaxShortValue = 32767;
// The day number of 31 December 9999, the last valid date.
inline constexpr int32_t kLastDayNumber = 3652059;

// Parses a type text: exactly "A1".."A255" (no leading zero), "N", "$", "S"
// or "D". Returns false for anything else.
bool ParseFieldType(std::string_view text, FieldType* type);
// The type text of a type, as ParseFieldType accepts it.
std::string TypeText(const FieldType& type);

inline StorageClass StorageOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::kAlpha:
      return StorageClass::kText;
    case FieldKind::kNumber:
    case FieldKind::kCurrency:
      return StorageClass::kReal;
    case FieldKind::kShort:
    case FieldKind::kDate:
      return StorageClass::kInteger;
  }
  return StorageClass::kInteger;
}

// One field of a record: text for kAlpha, number for every other kind (the
// day number for kDate; S and D values are whole numbers).
struct FieldValue {
  double number = 0;
  std::string text;
};

// The blank of a kind other than kAlpha.
inline double BlankNumber(FieldKind kind) {
  switch (kind) {
    case FieldKind::kShort:
      return -32768;
    case FieldKind::kDate:
      return 0;
    case FieldKind::kAlpha:
    case FieldKind::kNumber:
    case FieldKind::kCurrency:
      return -std::numeric_limits<double>::infinity();
  }
  return -std::numeric_limits<double>::infinity();
}

inline void MakeBlank(FieldKind kind, FieldValue* value) {
  if (kind == FieldKind::kAlpha) {
    value->text.clear();
  } else {
    value->number = BlankNumber(kind);
  }
}

inline bool IsBlank(FieldKind kind, const FieldValue& value) {
  return kind == FieldKind::kAlpha ? value.text.empty()
                                   : value.number == BlankNumber(kind);
}
// Three-way comparison in table order: text byte by byte (a prefix before
// its extensions), numbers by value; blank before every value.
int CompareValues(FieldKind kind, const FieldValue& a, const FieldValue& b);

// The checks of PutAlpha, PutLong, PutDouble and GetLong on one field. On
// refusal *value is unchanged (puts) or 0 (GetLongValue).
EngineResult PutAlphaValue(const FieldType& type, std::string_view text,
                           FieldValue* value);
EngineResult PutLongValue(const FieldType& type, int32_t number,
                          FieldValue* value);
EngineResult PutDoubleValue(const FieldType& type, double number,
                            FieldValue* value);
EngineResult GetLongValue(const FieldType& type, const FieldValue& value,
                          int32_t* number);

// Field names compare equal ignoring ASCII letter case.
bool SameFieldName(std::string_view a, std::string_view b);

}  // namespace gophertab

#endif  // COMMON_ENGINE_ENGINE_FIELDS_H_
