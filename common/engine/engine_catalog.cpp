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
// Field names live only in catalogue rows; SQL text names columns c1..cn.

#include "common/engine/engine_catalog.h"

#include <string_view>

#include "common/engine/engine.h"
#include "common/engine/engine_view.h"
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

// Runs a statement that gives no row.
EngineResult StepToEnd(const Statement& statement) {
  return ResultFromSqlite(sqlite3_step(statement.get()));
}

EngineResult WriteCatalogue(sqlite3* db, const TableLayout& layout) {
  std::string schema = "PRAGMA application_id=";
  schema += std::to_string(kApplicationId);
  schema +=
      ";CREATE TABLE catalogue_header(format_version INTEGER NOT NULL,"
      " key_count INTEGER NOT NULL) STRICT;"
      "CREATE TABLE catalogue(field INTEGER PRIMARY KEY, name TEXT NOT NULL,"
      " type TEXT NOT NULL) STRICT;";
  schema += RecordsTableSql(layout);
  EngineResult result = ExecuteSql(db, schema.c_str());
  Statement header;
  if (result == kSuccess) {
    result = header.Prepare(db, "INSERT INTO catalogue_header VALUES(?1, ?2)");
  }
  if (result != kSuccess) return result;
  sqlite3_bind_int(header.get(), 1, kFormatVersion);
  sqlite3_bind_int(header.get(), 2, layout.key_count);
  result = StepToEnd(header);
  Statement field;
  if (result == kSuccess) {
    result = field.Prepare(db, "INSERT INTO catalogue VALUES(?1, ?2, ?3)");
  }
  for (size_t i = 0; result == kSuccess && i < layout.fields.size(); ++i) {
    const FieldDefinition& definition = layout.fields[i];
    std::string type = TypeText(definition.type);
    sqlite3_bind_int64(field.get(), 1, static_cast<int64_t>(i) + 1);
    sqlite3_bind_text(field.get(), 2, definition.name.data(),
                      static_cast<int>(definition.name.size()), SQLITE_STATIC);
    sqlite3_bind_text(field.get(), 3, type.data(),
                      static_cast<int>(type.size()), SQLITE_STATIC);
    result = StepToEnd(field);
    sqlite3_reset(field.get());
  }
  return result;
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
    if (!ValidFieldName(names[i])) return kInvalidFieldName;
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

EngineResult WriteNewTable(sqlite3* db, const TableLayout& layout,
                           std::string_view view_name) {
  // Set outside the transaction: the mode is kept in the file from the
  // first commit on.
  EngineResult result = ExecuteSql(db, "PRAGMA journal_mode=WAL");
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
  const int format_version = sqlite3_column_int(statement.get(), 0);
  read.key_count = sqlite3_column_int(statement.get(), 1);
  if (format_version != kFormatVersion ||
      sqlite3_step(statement.get()) != SQLITE_DONE) {
    return kNotATable;
  }

  result = CatalogueResult(statement.Prepare(
      db, "SELECT field, name, type FROM catalogue ORDER BY field"));
  if (result != kSuccess) return result;
  int code;
  while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
    sqlite3_stmt* row = statement.get();
    auto text = [row](int column) {
      return std::string_view(
          reinterpret_cast<const char*>(sqlite3_column_text(row, column)),
          static_cast<size_t>(sqlite3_column_bytes(row, column)));
    };
    FieldDefinition definition{std::string(text(1)), {}};
    if (sqlite3_column_int64(row, 0) !=
            static_cast<int64_t>(read.fields.size()) + 1 ||
        read.fields.size() == kMaxFields || !ValidFieldName(definition.name) ||
        !ParseFieldType(text(2), &definition.type)) {
      return kNotATable;
    }
    read.fields.push_back(std::move(definition));
  }
  if (code != SQLITE_DONE) return CatalogueResult(ResultFromSqlite(code));
  if (read.key_count < 0 ||
      read.key_count > static_cast<int>(read.fields.size())) {
    return kNotATable;
  }
  *layout = std::move(read);
  return kSuccess;
}

EngineResult ReplaceKey(sqlite3* db, int key_count, TableLayout* layout) {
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
    if (step != kSuccess) return step;
    sqlite3_bind_int(statement.get(), 1, key_count);
    return StepToEnd(statement);
  });
  if (result == kSuccess) *layout = std::move(keyed);
  return result;
}

}  // namespace gophertab
