// The listing of one matching record in RESULTS.TXT: one line per field,
// name and value, then an empty line.

#ifndef SEARCH_RECORD_LISTING_H_
#define SEARCH_RECORD_LISTING_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/engine.h"
#include "common/text_file.h"

namespace gophertab {

// The name followed by blanks up to column 12, at least one, then ": ".
// "NAME" -> "NAME        : "; a name of 12 or more characters gets one blank.
std::string FieldLabel(std::string_view name);

// Day and year zero-padded to two digits (a longer year is written whole),
// the month's three-letter name between blanks: "05 Mar 1993". A month
// outside 1..12 shows as "???".
std::string DateText(uint16_t year, uint16_t month, uint16_t day);

// Copies the table's current record into the buffer and gives its block:
// for every field "label value" and CR LF, where the value of a blank field
// is empty, of an "A" field its text, of a "D" field its DateText, of an
// "N", "S" or "$" field its GetLong in decimal, and of any other type
// empty; then one CR LF. Engine failures are not reported: a read that
// fails gives the engine's empty text or 0.
std::string RecordBlock(TableHandle table, RecordHandle record);

// Appends RecordBlock to results.
void ListRecord(TextFile& results, TableHandle table, RecordHandle record);

}  // namespace gophertab

#endif  // SEARCH_RECORD_LISTING_H_
