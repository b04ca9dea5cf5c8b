/*
 * Translates field types to and from their text, and checks values on their way into and out of a
 * FieldValue. A FieldValue does not say which member counts: text serves the alpha kind and number
 * the others, so callers pass the type or kind along. The Put functions check first and store
 * last, so a refused value leaves the old one in place.
 */
#include "common/engine/engine_fields.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/ascii.h"
#include "common/engine/engine.h"

namespace gophertab {

namespace {

// The types other than "A", whose type text is a single character.
struct NamedKind {
  std::string_view text;
  FieldKind kind;
};
constexpr NamedKind kNamedKinds[] = {{"N", FieldKind::kNumber},
                                     {"$", FieldKind::kCurrency},
                                     {"S", FieldKind::kShort},
                                     {"D", FieldKind::kDate}};

}  // namespace

// A one-character type must match the whole text; otherwise "A" and one to three digits are
// needed. "A25" gives width 25, while "A", "A05" and "A1234" fail. On false, *type is unchanged.
bool ParseFieldType(std::string_view text, FieldType* type) {
  for (const NamedKind& named : kNamedKinds) {
    if (text == named.text) {
      *type = {named.kind, 0};
      return true;
    }
  }
  if (text.size() < 2 || text.size() > 4 || text[0] != 'A' || text[1] == '0') {
    return false;
  }
  int width = 0;
  const char* end = text.data() + text.size();
  // from_chars stops at the first non-digit without an error, so "A1x" is caught by stop != end;
  // it also takes a minus sign, so "A-5" is caught by width < 1.
  auto [stop, error] = std::from_chars(text.data() + 1, end, width);
  if (error != std::errc() || stop != end || width < 1 ||
      width > kMaxAlphaWidth) {
    return false;
  }
  *type = {FieldKind::kAlpha, width};
  return true;
}

std::string TypeText(const FieldType& type) {
  for (const NamedKind& named : kNamedKinds) {
    if (type.kind == named.kind) return std::string(named.text);
  }
  std::string text = "A";
  return text += std::to_string(type.width);
}

// Text is compared byte by byte, so "B" sorts before "a".
int CompareValues(FieldKind kind, const FieldValue& a, const FieldValue& b) {
  if (kind == FieldKind::kAlpha) {
    int order = a.text.compare(b.text);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
  }
  return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
}

EngineResult PutAlphaValue(const FieldType& type, std::string_view text,
                           FieldValue* value) {
  // Tested before the kind, so empty text blanks a field of any type, numbers and dates included.
  if (text.empty()) {
    MakeBlank(type.kind, value);
    return kSuccess;
  }
  if (type.kind != FieldKind::kAlpha) return kTypeMismatch;
  // The width limits bytes, not characters.
  if (text.size() > static_cast<size_t>(type.width)) return kTextTooLong;
  value->text.assign(text);
  return kSuccess;
}

EngineResult PutLongValue(const FieldType& type, int32_t number,
                          FieldValue* value) {
  switch (type.kind) {
    case FieldKind::kAlpha:
      return kTypeMismatch;
    case FieldKind::kShort:
      if (number < -kMaxShortValue || number > kMaxShortValue) {
        return kValueOutOfRange;
      }
      break;
    case FieldKind::kDate:
      if (number < 1 || number > kLastDayNumber) return kInvalidDate;
      break;
    case FieldKind::kNumber:
    case FieldKind::kCurrency:
      break;
  }
  value->number = number;
  return kSuccess;
}

EngineResult PutDoubleValue(const FieldType& type, double number,
                            FieldValue* value) {
  if (type.kind != FieldKind::kNumber && type.kind != FieldKind::kCurrency) {
    return kTypeMismatch;
  }
  // Infinity would read back as the blank; NaN compares with nothing.
  if (!std::isfinite(number)) return kValueOutOfRange;
  value->number = number;
  return kSuccess;
}

// A blank gives 0 with kSuccess, the same answer as a stored 0.
EngineResult GetLongValue(const FieldType& type, const FieldValue& value,
                          int32_t* number) {
  *number = 0;
  if (type.kind == FieldKind::kAlpha) return kTypeMismatch;
  if (IsBlank(type.kind, value)) return kSuccess;
  // Cuts towards zero, 2.9 to 2 and -2.9 to -2, before the range test, so 2147483647.5 still
  // passes. The test must precede the cast, which is undefined for values outside int32_t.
  double whole = std::trunc(value.number);
  // The negated test also refuses NaN.
  if (!(whole >= std::numeric_limits<int32_t>::min() &&
        whole <= std::numeric_limits<int32_t>::max())) {
    return kValueOutOfRange;
  }
  *number = static_cast<int32_t>(whole);
  return kSuccess;
}

bool SameFieldName(std::string_view a, std::string_view b) {
  return EqualIgnoringAsciiCase(a, b);
}

}  // namespace gophertab
