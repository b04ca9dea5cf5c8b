// The view of a table, for a layout with fields NAME (A20), AGE (S),
// SCORE (N) and BORN (D) and the table name PEOPLE:
//
//   CREATE VIEW "PEOPLE"("NAME", "AGE", "SCORE", "BORN") AS SELECT
//   NULLIF(c1, ''), NULLIF(c2, -32768), NULLIF(c3, -9e999),
//   date(NULLIF(c4, 0) + 1721424.5) FROM records
//
// ORDER BY c1 (one line) for a table keyed on NAME. Each column maps the
// stored blank of its kind (engine_fields.h) to NULL; -9e999 is SQL's
// -infinity; day 1 is 1 January of year 1, Julian day 1721425.5. Names are
// quoted identifiers, so a field name holding '"', ';' or ']' stays a
// name. The ORDER BY is table order: the key columns, or seq for a table
// without key. Without it the rows came in whatever order SQLite's plan
// gave (PRAGMA reverse_unordered_selects reversed them); the engine made
// views so before, and such a view is still accepted until its table's
// next writer replaces it.

#include "common/engine/engine_view.h"

#include <utility>
#include <vector>

#include "common/ascii.h"
#include "common/engine/sqlite_connection.h"

namespace gophertab {

namespace {

std::string QuotedIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted += '"';
}

// The column of field index i as the view shows it.
std::string ViewColumn(int i, FieldKind kind) {
  const std::string column = ColumnName(i);
  switch (kind) {
    case FieldKind::kAlpha:
      return "NULLIF(" + column + ", '')";
    case FieldKind::kNumber:
    case FieldKind::kCurrency:
      return "NULLIF(" + column + ", -9e999)";
    case FieldKind::kShort:
      return "NULLIF(" + column + ", -32768)";
    case FieldKind::kDate:
      return "date(NULLIF(" + column + ", 0) + 1721424.5)";
  }
  return column;
}

struct View {
  std::string name;
  std::string sql;
  bool operator==(const View&) const = default;
};

EngineResult ReadViews(sqlite3* db, std::vector<View>* views) {
  views->clear();
  Statement statement;
  EngineResult result = statement.Prepare(
      db, "SELECT name, sql FROM sqlite_schema WHERE type = 'view'");
  if (result != kSuccess) return result;
  int code;
  while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
    auto text = [&statement](int column) {
      const unsigned char* value = sqlite3_column_text(statement.get(), column);
      return value == nullptr
                 ? std::string()
                 : std::string(reinterpret_cast<const char*>(value));
    };
    views->push_back({text(0), text(1)});
  }
  return ResultFromSqlite(code);
}

EngineResult MakeViewsExactly(sqlite3* db, const std::vector<View>& found,
                              const std::vector<View>& wanted) {
  for (const View& view : found) {
    const std::string drop = "DROP VIEW " + QuotedIdentifier(view.name);
    EngineResult result = ExecuteSql(db, drop.c_str());
    if (result != kSuccess) return result;
  }
  for (const View& view : wanted) {
    EngineResult result = ExecuteSql(db, view.sql.c_str());
    if (result != kSuccess) return result;
  }
  return kSuccess;
}

std::vector<View> WantedViews(std::string_view view_name,
                              const TableLayout& layout) {
  std::vector<View> wanted;
  std::string sql = ViewSql(view_name, layout);
  if (!sql.empty()) wanted.push_back({std::string(view_name), std::move(sql)});
  return wanted;
}

}  // namespace

std::string ViewName(std::string_view table_name) {
  const size_t slash = table_name.rfind('/');
  std::string_view name = slash == std::string_view::npos
                              ? table_name
                              : table_name.substr(slash + 1);
  const std::string lower = AsciiLowerCase(name);
  if (lower.empty() || lower == "catalogue_header" || lower == "catalogue" ||
      lower == "records" || lower == "folded" || lower == "folding" ||
      lower.starts_with("sqlite_")) {
    return "";
  }
  return std::string(name);
}

namespace {

// The view as the engine made it before its rows had an order.
std::string UnorderedViewSql(std::string_view view_name,
                             const TableLayout& layout) {
  if (view_name.empty() || layout.fields.empty()) return "";
  std::string names;
  std::string columns;
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    if (i > 0) {
      names += ", ";
      columns += ", ";
    }
    names += QuotedIdentifier(layout.fields[i].name);
    columns += ViewColumn(static_cast<int>(i), layout.fields[i].type.kind);
  }
  return "CREATE VIEW " + QuotedIdentifier(view_name) + "(" + names +
         ") AS SELECT " + columns + " FROM records";
}

}  // namespace

std::string ViewSql(std::string_view view_name, const TableLayout& layout) {
  const std::string unordered = UnorderedViewSql(view_name, layout);
  if (unordered.empty()) return unordered;
  const std::string order = layout.key_count > 0
                                ? ColumnList(0, layout.key_count)
                                : std::string(kSequenceColumn);
  return unordered + " ORDER BY " + order;
}

bool IsViewOf(std::string_view view_name, std::string_view sql,
              const TableLayout& layout) {
  return !sql.empty() && (sql == ViewSql(view_name, layout) ||
                          sql == UnorderedViewSql(view_name, layout));
}

EngineResult ReplaceViews(sqlite3* db, std::string_view view_name,
                          const TableLayout& layout) {
  const std::vector<View> wanted = WantedViews(view_name, layout);
  std::vector<View> found;
  EngineResult result = ReadViews(db, &found);
  if (result != kSuccess || found == wanted) return result;
  // Looked at again under the write lock: another writer may have been
  // first.
  return InTransaction(db, [&] { return WriteViews(db, view_name, layout); });
}

EngineResult WriteViews(sqlite3* db, std::string_view view_name,
                        const TableLayout& layout) {
  const std::vector<View> wanted = WantedViews(view_name, layout);
  std::vector<View> found;
  EngineResult result = ReadViews(db, &found);
  if (result != kSuccess || found == wanted) return result;
  return MakeViewsExactly(db, found, wanted);
}

}  // namespace gophertab
