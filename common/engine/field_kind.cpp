/*
 * Turns a type text into its kind by the first character alone: "A20" gives kAlpha, while "a20" or
 * an empty text gives nothing.
 */
#include "common/engine/field_kind.h"

namespace gophertab {

std::optional<FieldKind> FieldKindOf(std::string_view type_text) {
  if (type_text.empty()) return std::nullopt;
  switch (type_text[0]) {
    case 'A':
      return FieldKind::kAlpha;
    case 'N':
      return FieldKind::kNumber;
    case '$':
      return FieldKind::kCurrency;
    case 'S':
      return FieldKind::kShort;
    case 'D':
      return FieldKind::kDate;
  }
  return std::nullopt;
}

}  // namespace gophertab
