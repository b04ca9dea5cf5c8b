// Private to the table engine: the layout of a table (its fields and key)
// and the catalogue that a table file keeps it in. The file format is
// written out in engine_catalog.cpp.

#ifndef COMMON_ENGINE_ENGINE_CATALOG_H_
#define COMMON_ENGINE_ENGINE_CATALOG_H_

#ifndef GOPHERTAB_ENGINE_PRIVATE
#error "private to the table engine; tools include common/engine/engine.h"
#endif

#include <sqlite3.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/engine/engine_fields.h"
#include "common/engine/engine_result.h"

namespace gophertab {

struct FieldDefinition {
  std::string name;
  FieldType type;
};

struct TableLayout {
  std::vector<FieldDefinition> fields;
  int key_count = 0;  // Fields 1..key_count form the key; 0: no key.
  // The folded index of the first key field (engine_catalog.cpp) is in the
  // file, made with this folding (FoldingVersion of folded_text.h).
  bool folded_index = false;
  std::string folding;
};

// Whether a table of layout keeps a folded index: it has a key whose first
// field is a text field.
bool KeepsFoldedIndex(const TableLayout& layout);
// Whether the table's folded index may answer a search: present and made
// with this engine's folding.
bool FoldedIndexCurrent(const TableLayout& layout);
// Makes the folded index anew from the records (dropping one that is
// there) with this engine's folding, and notes it in *layout.
// REQUIRES: KeepsFoldedIndex(*layout), inside a transaction, on a
// connection of OpenConnection (whose gophertab_folded it calls).
EngineResult WriteFoldedIndex(sqlite3* db, TableLayout* layout);
// The statement that adds one record's row to the folded index: ?1 the
// folded text, ?2.. the key fields' values.
std::string FoldedInsertSql(const TableLayout& layout);

// The rowid column of a table without key: records in the order added.
inline constexpr char kSequenceColumn[] = "seq";
// The column of field index i (counted from 0): "c1" for field 1.
std::string ColumnName(int field_index);
// The columns of field indexes from..to-1, as "c1, c2"; "" when none.
std::string ColumnList(int from, int to);

// One object of a table file's schema, as sqlite_schema lists it.
struct SchemaObject {
  std::string type;  // "table", "index", "view", "trigger".
  std::string name;
  std::string table_name;
  std::string sql;  // The CREATE statement, exactly as stored.
};

// Every table the engine makes in a table file of layout, sorted by name:
// what WriteNewTable creates and what ReadLayout accepts, beside at most
// the one view of engine_view.h, and nothing more. With
// layout.folded_index, the folded index's two tables too.
std::vector<SchemaObject> ExpectedSchema(const TableLayout& layout);

// The checks of CreateTable on a definition; fills *layout (no key) when
// it passes. Codes: kInvalidFieldCount, kInvalidFieldName,
// kDuplicateFieldName, kInvalidFieldType.
EngineResult LayoutFromDefinition(int field_count,
                                  std::span<const std::string> names,
                                  std::span<const std::string> types,
                                  TableLayout* layout);

// Writes the catalogue, an empty records table for layout and the view
// named view_name (engine_view.h; none for "") into an empty database, in
// WAL journal mode.
EngineResult WriteNewTable(sqlite3* db, const TableLayout& layout,
                           std::string_view view_name);

// Reads and checks the catalogue, then checks that the file holds exactly
// ExpectedSchema of it, with or (for a table that keeps one) without the
// folded index, whose folding it reads. kNotATable when the database is not a
// table file of this format version, or was altered: a value of the wrong type
// in the catalogue, two fields of one name, a records table other than the
// catalogue says, any object more or less (one view of its name that
// IsViewOf accepts aside).
EngineResult ReadLayout(sqlite3* db, TableLayout* layout);

// Gives the empty table the key of its first key_count fields (0: no key),
// rebuilding its records table and the folded index (made when the new
// key keeps one, else dropped), and makes its view the one of view_name
// for the new key. REQUIRES: key_count within 0..field count.
// kTableNotEmpty when the table holds records; then nothing changes.
EngineResult ReplaceKey(sqlite3* db, int key_count, std::string_view view_name,
                        TableLayout* layout);

}  // namespace gophertab

#endif  // COMMON_ENGINE_ENGINE_CATALOG_H_
