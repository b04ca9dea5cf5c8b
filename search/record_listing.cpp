/*
 * Turns a record into its block of text in two ways: RecordBlock reads the fields through the
 * engine's record buffer, RecordBlockOfViews takes values already handed out by a visit. Both walk
 * the same ListedFields, so labels and kinds are worked out once per table, and both must give the
 * same bytes. A change to ValueText therefore needs its match in ViewText.
 */
#include "search/record_listing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "common/table_layout.h"
#include "common/text_routines.h"

// A record block in RESULTS.TXT:
//   block = { label [ value ] CR LF } CR LF
//   label = field name, blanks to column 12 (at least one), ": "
// The engine reads inside a block are deliberately not examined: the listing
// never reports a failure and never stops the run.

namespace gophertab {

namespace {

constexpr int kLabelWidth = 12;
constexpr std::string_view kMonthNames[] = {"Jan", "Feb", "Mar", "Apr",
                                            "May", "Jun", "Jul", "Aug",
                                            "Sep", "Oct", "Nov", "Dec"};

std::string ValueText(RecordHandle record, FieldHandle field,
                      std::optional<FieldKind> kind) {
  // Starts as true, so a check that fails without setting it lists an empty value.
  bool blank = true;
  static_cast<void>(IsFieldBlank(record, field, &blank));
  if (blank || !kind) return "";
  const FieldReading value = ReadField(record, field, kind);
  switch (*kind) {
    case FieldKind::kAlpha:
      return value.text;
    case FieldKind::kDate:
      return DateText(static_cast<uint16_t>(value.year),
                      static_cast<uint16_t>(value.month),
                      static_cast<uint16_t>(value.day));
    case FieldKind::kNumber:
    case FieldKind::kCurrency:
    case FieldKind::kShort:
      return std::to_string(value.number);
  }
  return "";
}

// ValueText of a FieldView: the numbers as GetLong and GetDate give them.
std::string ViewText(const FieldView& value, std::optional<FieldKind> kind) {
  if (value.blank || !kind) return "";
  switch (*kind) {
    case FieldKind::kAlpha:
      return std::string(value.text);
    case FieldKind::kDate: {
      int16_t month = 0, day = 0, year = 0;
      static_cast<void>(
          DecodeDate(static_cast<int32_t>(value.number), &month, &day, &year));
      return DateText(static_cast<uint16_t>(year), static_cast<uint16_t>(month),
                      static_cast<uint16_t>(day));
    }
    case FieldKind::kNumber:
    case FieldKind::kCurrency:
    case FieldKind::kShort: {
      // Cuts toward zero before the range test: -3.7 becomes -3, and 2147483647.9 still fits. The
      // test must come before the cast below, since converting a double outside the range of
      // int32_t is undefined.
      const double whole = std::trunc(value.number);
      // The negated test also refuses NaN, which GetLong reads as 0.
      if (!(whole >= std::numeric_limits<int32_t>::min() &&
            whole <= std::numeric_limits<int32_t>::max())) {
        return "0";
      }
      return std::to_string(static_cast<int32_t>(whole));
    }
  }
  return "";
}

}  // namespace

std::string RecordBlockOfViews(std::span<const ListedField> fields,
                               std::span<const FieldView> values) {
  std::string block;
  for (size_t i = 0; i < fields.size(); ++i) {
    block += fields[i].label;
    // With fewer values than fields the remaining labels are still written, with nothing after
    // them.
    if (i < values.size()) block += ViewText(values[i], fields[i].kind);
    block += "\r\n";
  }
  block += "\r\n";
  return block;
}

std::string FieldLabel(std::string_view name) {
  // Signed on purpose of the subtraction below: for 25 characters 12 - 25 is -13, which the
  // maximum raises to one blank, where an unsigned result would wrap to a huge count. "NAME" gets
  // 8 blanks.
  const int length = static_cast<int>(name.size());
  std::string label(name);
  label.append(std::max(1, kLabelWidth - length), ' ');
  label += ": ";
  return label;
}

std::string DateText(uint16_t year, uint16_t month, uint16_t day) {
  const std::string_view month_name =
      month >= 1 && month <= 12 ? kMonthNames[month - 1] : "???";
  std::string text = ZeroPadded(static_cast<int16_t>(day), 2);
  text += ' ';
  text += month_name;
  text += ' ';
  text += ZeroPadded(static_cast<int16_t>(year), 2);
  return text;
}

std::vector<ListedField> ListedFields(TableHandle table) {
  std::vector<ListedField> fields;
  for (const TableField& field : FieldsOfTable(table)) {
    fields.push_back({FieldLabel(field.name), field.kind});
  }
  return fields;
}

std::string RecordBlock(TableHandle table, RecordHandle record,
                        std::span<const ListedField> fields) {
  // Must come before the loop: ValueText reads the buffer that this call fills.
  static_cast<void>(GetRecord(table, record));
  std::string block;
  for (size_t i = 0; i < fields.size(); ++i) {
    block += fields[i].label;
    // Field handles count from 1, the list from 0.
    block += ValueText(record, static_cast<FieldHandle>(i + 1), fields[i].kind);
    block += "\r\n";
  }
  block += "\r\n";
  return block;
}

void ListRecord(TextFile& results, TableHandle table, RecordHandle record,
                std::span<const ListedField> fields) {
  results.Write(RecordBlock(table, record, fields));
}

}  // namespace gophertab
