// The kinds of field a table holds, one per first character of a type
// text. The engine and the tools share this one vocabulary; switches over it
// name every kind and have no default, so that -Wswitch finds every place a
// new kind must reach.

#ifndef COMMON_ENGINE_FIELD_KIND_H_
#define COMMON_ENGINE_FIELD_KIND_H_

#include <optional>
#include <string_view>

namespace gophertab {

enum class FieldKind { kAlpha, kNumber, kCurrency, kShort, kDate };

// The kind that the first character of a type text names: 'A' kAlpha,
// 'N' kNumber, '$' kCurrency, 'S' kShort, 'D' kDate. Nothing for any other
// character and for the empty text. Only the first character is looked at:
// whether the whole text is a valid type is CreateTable's to judge.
std::optional<FieldKind> FieldKindOf(std::string_view type_text);

}  // namespace gophertab

#endif  // COMMON_ENGINE_FIELD_KIND_H_
