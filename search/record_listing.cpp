#include "search/record_listing.h"

#include <algorithm>

#include "common/text_routines.h"

// A record block in RESULTS.TXT:
//   block = { label [ value ] CR LF } CR LF
//   label = field name, blanks to column 12 (at least one), ": "
// The engine reads inside a block are deliberately not examined: the listing
// never reports a failure and never stops the run.

namespace gophertab {

namespace {

constexpr int kLabelWidth = 12;
constexpr int kNameSize = kMaxFieldNameLength + 1;
constexpr int kTextSize = kMaxTextLength + 1;

constexpr std::string_view kMonthNames[] = {"Jan", "Feb", "Mar", "Apr",
                                            "May", "Jun", "Jul", "Aug",
                                            "Sep", "Oct", "Nov", "Dec"};

std::string FieldValue(RecordHandle record, FieldHandle field, char type) {
  switch (type) {
    case 'A': {
      std::string text;
      static_cast<void>(GetAlpha(record, field, kTextSize, &text));
      return text;
    }
    case 'D': {
      int32_t date = 0;
      int16_t month = 0, day = 0, year = 0;
      static_cast<void>(GetDate(record, field, &date));
      static_cast<void>(DecodeDate(date, &month, &day, &year));
      return DateText(static_cast<uint16_t>(year), static_cast<uint16_t>(month),
                      static_cast<uint16_t>(day));
    }
    case 'N':
    case 'S':
    case '$': {
      int32_t value = 0;
      static_cast<void>(GetLong(record, field, &value));
      return std::to_string(value);
    }
    default:
      return "";
  }
}

}  // namespace

std::string FieldLabel(std::string_view name) {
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
  int16_t count = 0;
  static_cast<void>(CountFields(table, &count));
  std::vector<ListedField> fields;
  for (int i = 1; i <= count; ++i) {
    const FieldHandle field = static_cast<FieldHandle>(i);
    std::string name, type;
    static_cast<void>(GetFieldName(table, field, kNameSize, &name));
    static_cast<void>(GetFieldType(table, field, kNameSize, &type));
    fields.push_back({FieldLabel(name), type.empty() ? '\0' : type[0]});
  }
  return fields;
}

std::string RecordBlock(TableHandle table, RecordHandle record,
                        std::span<const ListedField> fields) {
  static_cast<void>(GetRecord(table, record));
  std::string block;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldHandle field = static_cast<FieldHandle>(i + 1);
    block += fields[i].label;
    bool blank = true;
    static_cast<void>(IsFieldBlank(record, field, &blank));
    if (!blank) block += FieldValue(record, field, fields[i].kind);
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
