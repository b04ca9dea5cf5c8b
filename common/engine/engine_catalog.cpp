// A table file is an SQLite database in WAL journal mode, all tables STRICT:
//
//   PRAGMA application_id = 0x47544142 ("GTAB")
//   catalogue_header(format_version INTEGER, key_count INTEGER)
//       one row: format_version 1; key_count 0..field count
//   catalogue(field INTEGER PRIMARY KEY, name TEXT, type TEXT)
//       one row per field, numbered 1..n (n <= 255); type "A1".."A255",
//       "N", "$", "S" or "D"
//   records(c1, ..., cn)
//       key_count k > 0: PRIMARY KEY (c1, ..., ck), WITHOUT ROWID, so that
//           records are stored in key order
//       k = 0: seq INTEGER PRIMARY KEY before c1, records in the order added
//       column ci by the type of field i: "A" TEXT, "N" and "$" REAL,
//       "S" and "D" INTEGER; all NOT NULL, blanks as engine_fields.h says
//
//   folded(f, c1, ..., ck), folding(version)
//       only where key_count > 0 and field 1 is text, and made by Tabform
//       (AddPrimaryKey) or by the first write to a table without it: the
//       folded index. One row per record: f the FoldedText of its field 1,
//       then its key; PRIMARY KEY (f, c1, ..., ck), WITHOUT ROWID, so that
//       a folded value (or prefix) finds its records in key order. folding:
//       one row, the FoldingVersion the rows were made with; a table made
//       with another is searched without the index and rebuilt by its next
//       writer.
//
// Field names live only in catalogue rows; SQL text names columns c1..cn.
// The file holds nothing else: no index or trigger, no view but the one of
// engine_view.h (IsViewOf), and every CREATE text is exactly the engine's own
// (ExpectedSchema, ViewSql).

#include "common/engine/engine_catalog.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/ascii.h"
#include "common/engine/engine.h"
#include "common/engine/engine_view.h"
#include "common/engine/folded_text.h"
#include "common/engine/sqlite_connection.h"

namespace gophertab {

namespace {

constexpr int kApplicationId = 0x47544142;
constexpr int kFormatVersion = 1;

const char* SqlTypeOf(FieldKind kind) {
  switch (StorageOf(kind)) {
    case StorageClass::kText:
      return "TEXT";
    case StorageClass::kReal:
      return "REAL";
    case StorageClass::kInteger:
      return "INTEGER";
  }
  return "";
}

std::string RecordsTableSql(const TableLayout& layout) {
  std::string sql = "CREATE TABLE records(";
  if (layout.key_count == 0) {
    sql += kSequenceColumn;
    sql += " INTEGER PRIMARY KEY";
  }
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    if (i > 0 || layout.key_count == 0) sql += ", ";
    sql += ColumnName(static_cast<int>(i));
    sql += ' ';
    sql += SqlTypeOf(layout.fields[i].type.kind);
    sql += " NOT NULL";
  }
  if (layout.key_count == 0) return sql + ") STRICT";
  return sql + ", PRIMARY KEY(" + ColumnList(0, layout.key_count) +
         ")) STRICT, WITHOUT ROWID";
}

std::string FoldedTableSql(const TableLayout& layout) {
  std::string sql = "CREATE TABLE folded(f TEXT NOT NULL";
  for (int i = 0; i < layout.key_count; ++i) {
    sql += ", ";
    sql += ColumnName(i);
    sql += ' ';
    sql += SqlTypeOf(layout.fields[i].type.kind);
    sql += " NOT NULL";
  }
  return sql + ", PRIMARY KEY(f, " + ColumnList(0, layout.key_count) +
         ")) STRICT, WITHOUT ROWID";
}

constexpr char kFoldingSql[] =
    "CREATE TABLE folding(version TEXT NOT NULL) STRICT";

// An SQL error on the catalogue (no such table or column) means the file
// has none.
EngineResult CatalogueResult(EngineResult result) {
  return result == kInternalError ? kNotATable : result;
}

// Steps to the catalogue row that must be there.
EngineResult StepToCatalogueRow(const Statement& statement) {
  int code = sqlite3_step(statement.get());
  if (code == SQLITE_ROW) return kSuccess;
  return code == SQLITE_DONE ? kNotATable
                             : CatalogueResult(ResultFromSqlite(code));
}

bool ValidFieldName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxFieldNameLength;
}

// A new name also holds no control character: NUL would end the view's SQL
// text, and the others would reach every terminal that shows the name.
// Tables made before this rule are still read.
bool ValidNewFieldName(std::string_view name) {
  return !HoldsControlCharacter(name) && ValidFieldName(name);
}

// Runs a statement that gives no row.
EngineResult StepToEnd(const Statement& statement) {
  return ResultFromSqlite(sqlite3_step(statement.get()));
}

// The answer of a sqlite3_bind_* call: a bind fails on a parameter that is
// not there, a value too large, or no memory.
EngineResult BindResult(int code) { return ResultFromSqlite(code); }

constexpr char kCatalogueHeaderSql[] =
    "CREATE TABLE catalogue_header(format_version INTEGER NOT NULL,"
    " key_count INTEGER NOT NULL) STRICT";
constexpr char kCatalogueSql[] =
    "CREATE TABLE catalogue(field INTEGER PRIMARY KEY, name TEXT NOT NULL,"
    " type TEXT NOT NULL) STRICT";

EngineResult WriteCatalogue(sqlite3* db, const TableLayout& layout) {
  std::string schema = "PRAGMA application_id=";
  schema += std::to_string(kApplicationId);
  for (const SchemaObject& object : ExpectedSchema(layout)) {
    schema += ';';
    schema += object.sql;
  }
  EngineResult result = ExecuteSql(db, schema.c_str());
  Statement header;
  if (result == kSuccess) {
    result = header.Prepare(db, "INSERT INTO catalogue_header VALUES(?1, ?2)");
  }
  if (result == kSuccess) {
    result = BindResult(sqlite3_bind_int(header.get(), 1, kFormatVersion));
  }
  if (result == kSuccess) {
    result = BindResult(sqlite3_bind_int(header.get(), 2, layout.key_count));
  }
  if (result == kSuccess) result = StepToEnd(header);
  Statement field;
  if (result == kSuccess) {
    result = field.Prepare(db, "INSERT INTO catalogue VALUES(?1, ?2, ?3)");
  }
  for (size_t i = 0; result == kSuccess && i < layout.fields.size(); ++i) {
    const FieldDefinition& definition = layout.fields[i];
    std::string type = TypeText(definition.type);
    sqlite3_stmt* stmt = field.get();
    int code = sqlite3_bind_int64(stmt, 1, static_cast<int64_t>(i) + 1);
    if (code == SQLITE_OK) {
      code = sqlite3_bind_text(stmt, 2, definition.name.data(),
                               static_cast<int>(definition.name.size()),
                               SQLITE_STATIC);
    }
    if (code == SQLITE_OK) {
      code = sqlite3_bind_text(stmt, 3, type.data(),
                               static_cast<int>(type.size()), SQLITE_STATIC);
    }
    result = BindResult(code);
    if (result == kSuccess) result = StepToEnd(field);
    sqlite3_reset(stmt);  // Its answer is the step's, taken above.
  }
  return result;
}

// The text of a column, or false when it holds no text (a table file
// altered by hand).
bool ColumnText(sqlite3_stmt* row, int column, std::string_view* text) {
  if (sqlite3_column_type(row, column) != SQLITE_TEXT) return false;
  const unsigned char* bytes = sqlite3_column_text(row, column);
  if (bytes == nullptr) return false;
  *text =
      std::string_view(reinterpret_cast<const char*>(bytes),
                       static_cast<size_t>(sqlite3_column_bytes(row, column)));
  return true;
}

bool IntegerColumn(sqlite3_stmt* row, int column, int64_t* value) {
  if (sqlite3_column_type(row, column) != SQLITE_INTEGER) return false;
  *value = sqlite3_column_int64(row, column);
  return true;
}

// Checks that the file holds exactly the objects the engine makes for
// layout: the tables of ExpectedSchema with the same SQL text, nothing
// more, and at most one view, which must be the engine's own view under its
// name (a file renamed since keeps the view of its old name; its next
// writer replaces it). The SQL text fixes every column, its type, NOT NULL,
// STRICT and the key, so records are read from a table of exactly the
// columns the catalogue says. One read of the schema table, which SQLite
// keeps in memory.
EngineResult CheckSchema(sqlite3* db, const TableLayout& layout) {
  Statement statement;
  EngineResult result = CatalogueResult(statement.Prepare(
      db, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name"));
  if (result != kSuccess) return result;
  const std::vector<SchemaObject> expected = ExpectedSchema(layout);
  size_t matched = 0;
  bool view_seen = false;
  int code;
  while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
    sqlite3_stmt* row = statement.get();
    std::string_view type, name, table_name, sql;
    if (!ColumnText(row, 0, &type) || !ColumnText(row, 1, &name) ||
        !ColumnText(row, 2, &table_name) || !ColumnText(row, 3, &sql)) {
      return kNotATable;
    }
    if (type == "view") {
      if (view_seen || table_name != name || ViewName(name) != name ||
          !IsViewOf(name, sql, layout)) {
        return kNotATable;
      }
      view_seen = true;
      continue;
    }
    if (matched == expected.size()) return kNotATable;
    const SchemaObject& object = expected[matched++];
    if (type != object.type || name != object.name ||
        table_name != object.table_name || sql != object.sql) {
      return kNotATable;
    }
  }
  if (code != SQLITE_DONE) return CatalogueResult(ResultFromSqlite(code));
  return matched == expected.size() ? kSuccess : kNotATable;
}

// The one row of folding: a text.
EngineResult ReadFolding(sqlite3* db, std::string* folding) {
  Statement statement;
  EngineResult result =
      CatalogueResult(statement.Prepare(db, "SELECT version FROM folding"));
  if (result == kSuccess) result = StepToCatalogueRow(statement);
  if (result != kSuccess) return result;
  std::string_view text;
  if (!ColumnText(statement.get(), 0, &text)) return kNotATable;
  *folding = std::string(text);
  return sqlite3_step(statement.get()) == SQLITE_DONE ? kSuccess : kNotATable;
}

}  // namespace

std::string ColumnName(int field_index) {
  std::string name = "c";
  return name += std::to_string(field_index + 1);
}

std::string ColumnList(int from, int to) {
  std::string list;
  for (int i = from; i < to; ++i) {
    if (i > from) list += ", ";
    list += ColumnName(i);
  }
  return list;
}

EngineResult LayoutFromDefinition(int field_count,
                                  std::span<const std::string> names,
                                  std::span<const std::string> types,
                                  TableLayout* layout) {
  if (field_count < 0 || field_count > kMaxFields ||
      static_cast<size_t>(field_count) > names.size() ||
      static_cast<size_t>(field_count) > types.size()) {
    return kInvalidFieldCount;
  }
  TableLayout made;
  for (int i = 0; i < field_count; ++i) {
    if (!ValidNewFieldName(names[i])) return kInvalidFieldName;
    for (int j = 0; j < i; ++j) {
      if (SameFieldName(names[i], names[j])) return kDuplicateFieldName;
    }
    FieldType type;
    if (!ParseFieldType(types[i], &type)) return kInvalidFieldType;
    made.fields.push_back({names[i], type});
  }
  *layout = std::move(made);
  return kSuccess;
}

std::vector<SchemaObject> ExpectedSchema(const TableLayout& layout) {
  // Sorted by name, as the check reads them.
  std::vector<SchemaObject> objects = {
      {"table", "catalogue", "catalogue", kCatalogueSql},
      {"table", "catalogue_header", "catalogue_header", kCatalogueHeaderSql},
  };
  if (layout.folded_index) {
    objects.push_back({"table", "folded", "folded", FoldedTableSql(layout)});
    objects.push_back({"table", "folding", "folding", kFoldingSql});
  }
  objects.push_back({"table", "records", "records", RecordsTableSql(layout)});
  return objects;
}

bool KeepsFoldedIndex(const TableLayout& layout) {
  return layout.key_count > 0 && !layout.fields.empty() &&
         layout.fields[0].type.kind == FieldKind::kAlpha;
}

bool FoldedIndexCurrent(const TableLayout& layout) {
  // Asked before every append: the version is made once.
  static const std::string current = FoldingVersion();
  return layout.folded_index && layout.folding == current;
}

std::string FoldedInsertSql(const TableLayout& layout) {
  std::string sql = "INSERT INTO folded VALUES(?1";
  for (int i = 0; i < layout.key_count; ++i) {
    sql += ", ?";
    sql += std::to_string(i + 2);
  }
  return sql + ")";
}

EngineResult WriteFoldedIndex(sqlite3* db, TableLayout* layout) {
  TableLayout indexed = *layout;
  indexed.folded_index = true;
  indexed.folding = FoldingVersion();
  std::string sql = "DROP TABLE IF EXISTS folded;DROP TABLE IF EXISTS folding;";
  sql += FoldedTableSql(indexed);
  sql += ';';
  sql += kFoldingSql;
  EngineResult result = ExecuteSql(db, sql.c_str());
  Statement version;
  if (result == kSuccess) {
    result = version.Prepare(db, "INSERT INTO folding VALUES(?1)");
  }
  if (result == kSuccess) {
    result = BindResult(sqlite3_bind_text(
        version.get(), 1, indexed.folding.data(),
        static_cast<int>(indexed.folding.size()), SQLITE_TRANSIENT));
  }
  if (result == kSuccess) result = StepToEnd(version);
  // One statement over the records in key order, so one cursor on the
  // index: where the folded values ascend with the keys (as they do for
  // keys in one case) each row goes on its last page without a seek from
  // the root. (An ORDER BY sorts in more memory than a large import may
  // take, and was no faster.)
  // gophertab_folded: AddEngineFunctions, as the connection opened.
  Statement fill;
  if (result == kSuccess) {
    const std::string key_columns = ColumnList(0, indexed.key_count);
    result =
        fill.Prepare(db, ("INSERT INTO folded SELECT gophertab_folded(c1), " +
                          key_columns + " FROM records")
                             .c_str());
  }
  if (result == kSuccess) result = StepToEnd(fill);
  if (result == kSuccess) *layout = std::move(indexed);
  return result;
}

EngineResult WriteNewTable(sqlite3* db, const TableLayout& layout,
                           std::string_view view_name) {
  // Set outside the transaction: the mode is kept in the file from the
  // first commit on.
  EngineResult result = ExecuteSql(db, "PRAGMA page_size=16384");
  if (result == kSuccess) result = SwitchToWal(db);
  if (result != kSuccess) return result;
  const std::string view = ViewSql(view_name, layout);
  return InTransaction(db, [&] {
    EngineResult written = WriteCatalogue(db, layout);
    if (written == kSuccess && !view.empty()) {
      written = ExecuteSql(db, view.c_str());
    }
    return written;
  });
}

EngineResult ReadLayout(sqlite3* db, TableLayout* layout) {
  Statement statement;
  EngineResult result =
      CatalogueResult(statement.Prepare(db, "PRAGMA application_id"));
  if (result == kSuccess) result = StepToCatalogueRow(statement);
  if (result != kSuccess) return result;
  if (sqlite3_column_int(statement.get(), 0) != kApplicationId) {
    return kNotATable;
  }

  result = CatalogueResult(statement.Prepare(
      db, "SELECT format_version, key_count FROM catalogue_header"));
  if (result == kSuccess) result = StepToCatalogueRow(statement);
  if (result != kSuccess) return result;
  TableLayout read;
  int64_t format_version = 0;
  int64_t key_count = 0;
  if (!IntegerColumn(statement.get(), 0, &format_version) ||
      !IntegerColumn(statement.get(), 1, &key_count) ||
      format_version != kFormatVersion ||
      sqlite3_step(statement.get()) != SQLITE_DONE) {
    return kNotATable;
  }

  result = CatalogueResult(statement.Prepare(
      db, "SELECT field, name, type FROM catalogue ORDER BY field"));
  if (result != kSuccess) return result;
  int code;
  while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
    sqlite3_stmt* row = statement.get();
    int64_t number = 0;
    std::string_view name, type;
    FieldDefinition definition;
    if (!IntegerColumn(row, 0, &number) || !ColumnText(row, 1, &name) ||
        !ColumnText(row, 2, &type) ||
        number != static_cast<int64_t>(read.fields.size()) + 1 ||
        read.fields.size() == kMaxFields || !ValidFieldName(name) ||
        !ParseFieldType(type, &definition.type)) {
      return kNotATable;
    }
    for (const FieldDefinition& earlier : read.fields) {
      if (SameFieldName(earlier.name, name)) return kNotATable;
    }
    definition.name = std::string(name);
    read.fields.push_back(std::move(definition));
  }
  if (code != SQLITE_DONE) return CatalogueResult(ResultFromSqlite(code));
  if (key_count < 0 || key_count > static_cast<int64_t>(read.fields.size())) {
    return kNotATable;
  }
  read.key_count = static_cast<int>(key_count);
  result = CheckSchema(db, read);
  if (result == kNotATable && KeepsFoldedIndex(read)) {
    // A table made before the folded index has none; any other has it.
    read.folded_index = true;
    result = CheckSchema(db, read);
    if (result == kSuccess) result = ReadFolding(db, &read.folding);
  }
  if (result != kSuccess) return result;
  *layout = std::move(read);
  return kSuccess;
}

EngineResult ReplaceKey(sqlite3* db, int key_count, std::string_view view_name,
                        TableLayout* layout) {
  TableLayout keyed = *layout;
  keyed.key_count = key_count;
  EngineResult result = InTransaction(db, [&] {
    Statement statement;
    EngineResult step =
        statement.Prepare(db, "SELECT EXISTS(SELECT 1 FROM records)");
    if (step != kSuccess) return step;
    int code = sqlite3_step(statement.get());
    if (code != SQLITE_ROW) return ResultFromSqlite(code);
    const bool empty = sqlite3_column_int(statement.get(), 0) == 0;
    sqlite3_reset(statement.get());  // A pending read would lock the table.
    if (!empty) return kTableNotEmpty;
    step = ExecuteSql(db, "DROP TABLE records");
    if (step == kSuccess) step = ExecuteSql(db, RecordsTableSql(keyed).c_str());
    if (step == kSuccess) {
      step = statement.Prepare(db, "UPDATE catalogue_header SET key_count=?1");
    }
    if (step == kSuccess) {
      step = BindResult(sqlite3_bind_int(statement.get(), 1, key_count));
    }
    if (step == kSuccess) step = StepToEnd(statement);
    if (step == kSuccess && KeepsFoldedIndex(keyed)) {
      step = WriteFoldedIndex(db, &keyed);
    } else if (step == kSuccess) {
      keyed.folded_index = false;
      keyed.folding.clear();
      step = ExecuteSql(
          db, "DROP TABLE IF EXISTS folded;DROP TABLE IF EXISTS folding");
    }
    // The view's order is the key's.
    return step == kSuccess ? WriteViews(db, view_name, keyed) : step;
  });
  if (result == kSuccess) *layout = std::move(keyed);
  return result;
}

}  // namespace gophertab
