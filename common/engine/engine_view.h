// Private to the table engine: the view that lets any SQLite reader read a
// table by its name. A table file keeps at most one view, named after the
// table, whose columns are the fields' names and whose rows are the
// records in table order (by its ORDER BY), with a blank field as NULL, numbers
// as numbers and dates as ISO 8601 text ("1993-01-24").

#ifndef COMMON_ENGINE_ENGINE_VIEW_H_
#define COMMON_ENGINE_ENGINE_VIEW_H_

#ifndef GOPHERTAB_ENGINE_PRIVATE
#error "private to the table engine; tools include common/engine/engine.h"
#endif

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "common/engine/engine_catalog.h"
#include "common/engine/engine_result.h"

namespace gophertab {

// The view's name for a table name: its last path step ("data/PEOPLE" ->
// "PEOPLE"). "" (no view) when that step is empty, or is a name the file
// uses itself: "catalogue_header", "catalogue", "records", "folded",
// "folding" or a name beginning with "sqlite_", ASCII letter case ignored.
std::string ViewName(std::string_view table_name);

// The CREATE VIEW text for view_name and layout, exactly as the file keeps
// it; "" when view_name is "" or the layout has no field.
std::string ViewSql(std::string_view view_name, const TableLayout& layout);

// Whether sql is the text of a view that the engine made for view_name and
// layout: ViewSql's, or the one it made before views listed the rows in
// table order, which the table's next writer replaces.
bool IsViewOf(std::string_view view_name, std::string_view sql,
              const TableLayout& layout);

// Makes the file's views exactly the one of ViewSql(view_name, layout) (no
// view for ""): other views are dropped, a missing one is created. Leaves
// the file untouched when it already holds exactly that; else changes it
// in a write transaction of its own. REQUIRES: no transaction is open.
EngineResult ReplaceViews(sqlite3* db, std::string_view view_name,
                          const TableLayout& layout);
// The same within the write transaction that is open.
EngineResult WriteViews(sqlite3* db, std::string_view view_name,
                        const TableLayout& layout);

}  // namespace gophertab

#endif  // COMMON_ENGINE_ENGINE_VIEW_H_
