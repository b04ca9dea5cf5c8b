// A table's fields as the tools read them, and one field's value read the
// way its kind is read. The tools know a field by the first character of
// its type text (FieldKindOf).

#ifndef COMMON_TABLE_LAYOUT_H_
#define COMMON_TABLE_LAYOUT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/engine/field_kind.h"

namespace gophertab {

// Sizes for GetFieldName, GetFieldType and GetAlpha: the longest text plus
// its terminator.
inline constexpr int kFieldNameSize = kMaxFieldNameLength + 1;
inline constexpr int kAlphaSize = kMaxAlphaWidth + 1;

struct TableField {
  std::string name;
  std::string type;               // The type text.
  std::optional<FieldKind> kind;  // FieldKindOf(type).
};

// The fields of the open table, in field order. The layout of an open
// table never changes, so a writer of many records reads it once. Engine
// results are not tested: a failing CountFields gives no fields, a name or
// type that cannot be read the empty text (and no kind).
std::vector<TableField> FieldsOfTable(TableHandle table);

// One field's value. A blank field reads as the empty text, as 0, or as
// the date of day 0 (every part 0); a field of no kind has every part empty
// or 0. Whether a field is blank is IsFieldBlank's to tell, for the
// writers that show a blank otherwise.
struct FieldReading {
  std::string text;                      // kAlpha: GetAlpha.
  int32_t number = 0;                    // kNumber, kCurrency, kShort: GetLong.
  int16_t year = 0, month = 0, day = 0;  // kDate: GetDate, then DecodeDate.
};

// Reads the field of the record buffer as kind reads it, with one engine
// call (two for a date). Engine results are not tested: a read that fails
// leaves the engine's empty text or 0.
FieldReading ReadField(RecordHandle record, FieldHandle field,
                       std::optional<FieldKind> kind);

}  // namespace gophertab

#endif  // COMMON_TABLE_LAYOUT_H_
