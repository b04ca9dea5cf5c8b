// The listing of one matching record in RESULTS.TXT: one line per field,
// name and value, then an empty line.

#ifndef SEARCH_RECORD_LISTING_H_
#define SEARCH_RECORD_LISTING_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/engine/engine.h"
#include "common/engine/field_kind.h"
#include "common/text_file.h"

namespace gophertab {

// The name followed by blanks up to column 12, at least one, then ": ".
// "NAME" -> "NAME        : "; a name of 12 or more characters gets one blank.
std::string FieldLabel(std::string_view name);

// Day and year zero-padded to two digits (a longer year is written whole),
// the month's three-letter name between blanks: "05 Mar 1993". A month
// outside 1..12 shows as "???".
std::string DateText(uint16_t year, uint16_t month, uint16_t day);

// What the listing shows of one field, taken from the table's layout: its
// FieldLabel and its kind (none when the type text is empty, cannot be read
// or names no kind).
struct ListedField {
  std::string label;
  std::optional<FieldKind> kind;
};

// The table's fields in field order. The layout of an open table never
// changes, so a listing of many records reads them once. A name that
// cannot be read gives the label of the empty name.
std::vector<ListedField> ListedFields(TableHandle table);

// Copies the table's current record into the buffer and gives its block:
// for every field "label value" and CR LF, where the value of a blank field
// is empty, of an "A" field its text, of a "D" field its DateText, of an
// "N", "S" or "$" field its GetLong in decimal, and of a field of no kind
// empty; then one CR LF. Engine failures are not reported: a read that
// fails gives the engine's empty text or 0. fields are the table's
// ListedFields.
std::string RecordBlock(TableHandle table, RecordHandle record,
                        std::span<const ListedField> fields);

// RecordBlock of a record as VisitRecords hands it out (one FieldView per
// field, in field order): the same bytes, read without the buffer.
std::string RecordBlockOfViews(std::span<const ListedField> fields,
                               std::span<const FieldView> values);

// Appends RecordBlock to results.
void ListRecord(TextFile& results, TableHandle table, RecordHandle record,
                std::span<const ListedField> fields);

}  // namespace gophertab

#endif  // SEARCH_RECORD_LISTING_H_
