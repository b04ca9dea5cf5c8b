// Schema file layout, one line per field in field order:
//
//   line     := name "," type "," width "," decimals CR LF
//   name     := '"' field name '"'               (no escaping of any kind)
//   type     := '"C"'  for an "A" field          width := its digits (A25: 25)
//             | '"N"'  for "N", "$", "S", "D"    width := "8"
//   decimals := "0"
//
// "Name" A25 is written as "Name","C",25,0 and "Amount" $ as
// "Amount","N",8,0. No header line, nothing after the last line.
//
// The reader takes the first character of the line, and the character right
// after the name's comma, as opening quotes without looking at them; a
// quoted item ends at the next double quote, across line ends if need be.
// Width and decimals may have blanks in front and end at the first character
// that is not a digit; the rest of each item, up to its comma, is passed
// over.

#include "tabletools/schema_file.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "common/engine/field_kind.h"
#include "common/table_layout.h"
#include "common/text_file.h"
#include "common/text_scanner.h"
#include "common/tool_runtime.h"

namespace gophertab {

namespace {

// At the first character of a line: the line is empty or holds nothing but
// blanks. ScanLine then holds that whole line.
bool AtBlankLine(const TextScanner& scanner) {
  const char c = scanner.CurrentChar();
  if (c == kLineEndChar || c == kFileEndChar) return true;
  return scanner.ScanPos() == 1 &&
         scanner.ScanLine().find_first_not_of(' ') == std::string::npos;
}

}  // namespace

std::string SchemaFileName(std::string_view table_name) {
  return std::string(table_name) + ".QSL";
}

std::string SchemaLine(std::string_view field_name, std::string_view type) {
  // Built front to back by appending (GCC 12 at -O3 takes a prepend for an
  // overlapping copy).
  std::string line = "\"";
  line += field_name;
  line += "\",";
  const std::optional<FieldKind> kind = FieldKindOf(type);
  if (!kind) {
    line += '"';
    line += type;
    line += "\",8,0\r\n";
    return line;
  }
  switch (*kind) {
    case FieldKind::kAlpha:
      line += "\"C\",";
      line += type.substr(1, 3);
      line += ",0";
      break;
    case FieldKind::kNumber:
    case FieldKind::kCurrency:
    case FieldKind::kShort:
    case FieldKind::kDate:
      line += "\"N\",8,0";
      break;
  }
  line += "\r\n";
  return line;
}

void WriteSchemaFile(ToolContext& context, TableHandle table,
                     std::string_view name) {
  const std::string file_name = SchemaFileName(name);
  context.Con().WriteLine("creating " + file_name);
  TextFile file(&context);
  file.Assign(file_name);
  file.CreateReplacing();
  for (const TableField& field : FieldsOfTable(table)) {
    file.Write(SchemaLine(field.name, field.type));
  }
  // An export is relied on once the tool has ended: the table may be
  // removed next.
  file.CloseDurably();
}

bool ReadSchemaFile(TextScanner& scanner, Schema* schema) {
  schema->field_names.clear();
  schema->field_types.clear();
  while (scanner.CurrentChar() != kFileEndChar) {
    scanner.NextChar();
    if (AtBlankLine(scanner)) {
      scanner.SkipToLineEnd();
      continue;
    }
    if (schema->FieldCount() == kMaxFields) return false;
    ReadSchemaLine(scanner, schema);
  }
  return true;
}

void ReadSchemaLine(TextScanner& scanner, Schema* schema) {
  std::string name = scanner.ReadQuotedText(kMaxFieldNameLength);
  scanner.SkipPastComma();
  std::string type = scanner.ReadQuotedText(kMaxFieldNameLength);
  scanner.SkipPastComma();
  const std::string width = scanner.ReadDigits("", kMaxFieldNameLength);
  if (type == "C") type = ("A" + width).substr(0, kMaxFieldNameLength);
  scanner.SkipPastComma();
  // The decimals carry no meaning; they are read only to pass over them.
  scanner.ReadDigits("", kMaxFieldNameLength);
  scanner.SkipToLineEnd();
  schema->field_names.push_back(std::move(name));
  schema->field_types.push_back(std::move(type));
}

}  // namespace gophertab
