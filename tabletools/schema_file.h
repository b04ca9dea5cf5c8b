// The schema file of a table: the table name plus ".QSL", one line per field
// in field order, giving the field's name and type. Tabdump writes it from a
// table; Tabform reads it to create a table with the same fields. The line
// layout is written out in schema_file.cpp.

#ifndef TABLETOOLS_SCHEMA_FILE_H_
#define TABLETOOLS_SCHEMA_FILE_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/engine/engine.h"

namespace gophertab {

class TextScanner;
class ToolContext;

// The fields that a schema file lists (FieldNames, FieldTypes): entry i is
// the field of the i-th field line. Names and type texts (FieldTypeText, as
// CreateTable takes them) hold at most 25 bytes.
struct Schema {
  std::vector<std::string> field_names;
  std::vector<std::string> field_types;

  int FieldCount() const { return static_cast<int>(field_names.size()); }
};

// table_name + ".QSL": the name exactly as given, directory part included.
std::string SchemaFileName(std::string_view table_name);

// The line of one field, CR LF included, for the engine's name and type
// text of the field: "A" types become a C line with the width (characters 2
// to 4 of the type text), "N", "$", "S" and "D" a number line; any other
// type text is written as it is in place of the schema type, with the
// number line's width and decimals, so that a reader hands it on to
// CreateTable, which refuses it.
std::string SchemaLine(std::string_view field_name, std::string_view type);

// Writes the console line "creating " + SchemaFileName(name), then the
// schema file of the open table, one SchemaLine per field. The file is
// written under a temporary name and renamed into place when complete
// (TextFile::CreateReplacing): an existing file of the name is replaced only
// by a complete one, and stays as it was when writing fails. The engine
// results of CountFields, GetFieldName and GetFieldType are not tested (a
// failing CountFields gives an empty file). A failed create, write or close
// is a runtime failure of the tool.
void WriteSchemaFile(ToolContext& context, TableHandle table,
                     std::string_view name);

// Reads the field lines of a schema file into *schema, which it empties
// first; empty lines and lines of blanks only are passed over. Returns
// false, and stops reading, at a field line beyond the kMaxFields-th: the
// table is then not to be created. Ends with the scanner on kFileEndChar
// when it returns true.
// REQUIRES: scanner is open on the schema file and has been moved once with
// NextChar.
[[nodiscard]] bool ReadSchemaFile(TextScanner& scanner, Schema* schema);

// Reads one field line and appends its field to *schema: the quoted name
// (cut to 25 bytes), the quoted schema type and the width digits. A schema
// type of exactly "C" becomes "A" followed by the width digits (cut to 25
// bytes); any other type text is kept as it is, for CreateTable to judge.
// The decimals and the rest of the line are passed over.
// REQUIRES: the scanner stands on the first character of the line. It
// returns with the scanner on the line's kLineEndChar or kFileEndChar.
void ReadSchemaLine(TextScanner& scanner, Schema* schema);

}  // namespace gophertab

#endif  // TABLETOOLS_SCHEMA_FILE_H_
