/*
 * Reads a table's field list and single field values through the engine's calls. FieldsOfTable
 * derives each field's kind from its type text, and a caller can hand that kind to ReadField,
 * where it selects the engine call and the part of FieldReading that is filled.
 */
#include "common/table_layout.h"

namespace gophertab {

std::vector<TableField> FieldsOfTable(TableHandle table) {
  int16_t count = 0;
  static_cast<void>(CountFields(table, &count));
  // A count of 0 or less gives an empty list, and the loop below then does not run.
  std::vector<TableField> fields(count > 0 ? count : 0);
  for (int i = 1; i <= count; ++i) {
    const FieldHandle handle = static_cast<FieldHandle>(i);
    // Field handles count from 1 and the vector from 0, so handle 1 fills fields[0].
    TableField& field = fields[i - 1];
    static_cast<void>(GetFieldName(table, handle, kFieldNameSize, &field.name));
    static_cast<void>(GetFieldType(table, handle, kFieldNameSize, &field.type));
    field.kind = FieldKindOf(field.type);
  }
  return fields;
}

FieldReading ReadField(RecordHandle record, FieldHandle field,
                       std::optional<FieldKind> kind) {
  FieldReading reading;
  if (!kind) return reading;
  switch (*kind) {
    case FieldKind::kAlpha:
      static_cast<void>(GetAlpha(record, field, kAlphaSize, &reading.text));
      break;
    case FieldKind::kNumber:
    case FieldKind::kCurrency:
    case FieldKind::kShort:
      static_cast<void>(GetLong(record, field, &reading.number));
      break;
    case FieldKind::kDate: {
      int32_t date = 0;
      static_cast<void>(GetDate(record, field, &date));
      static_cast<void>(
          DecodeDate(date, &reading.month, &reading.day, &reading.year));
      break;
    }
  }
  return reading;
}

}  // namespace gophertab
