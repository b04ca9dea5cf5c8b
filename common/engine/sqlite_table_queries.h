// Private to the table engine: the queries that SqliteTable reads records
// with, their texts kept in one table (sqlite_table_queries.cpp), and their
// named parameters. Every query selects each field's column in field order
// and, for a table without key, the sequence number after them.

#ifndef COMMON_ENGINE_SQLITE_TABLE_QUERIES_H_
#define COMMON_ENGINE_SQLITE_TABLE_QUERIES_H_

#ifndef GOPHERTAB_ENGINE_PRIVATE
#error "private to the table engine; tools include common/engine/engine.h"
#endif

#include <sqlite3.h>

#include <string>

#include "common/engine/engine_catalog.h"
#include "common/engine/engine_result.h"
#include "common/engine/sqlite_connection.h"

namespace gophertab {

// The parameters: ":value" a value of the searched field, ":upper" a
// second one; ":after1", ":after2", ... a place in table order that the
// records must follow (the key's fields, or the sequence number).
enum class TableQuery {
  kFirst,              // The first record in table order.
  kAfter,              // The records after a place, in table order.
  kEvery,              // Every record, in table order.
  kEqual,              // The records equal to :value, in table order.
  kEqualAfter,         // The same, after a place.
  kEqualInGroup,       // The same, for the first of several key fields: after
                       // a place given from the second key field on.
  kAtLeast,            // The least value at or above :value, first in table
                       // order.
  kAtLeastInOrder,     // Every record at or above :value, in table order.
  kWithinAfter,        // The records at or above :value and at or below
                       // :upper, after a place, in table order.
  kGreatest,           // The greatest value, first in table order.
  kFoldedEqual,        // A keyed table with its folded index: the records
                       // whose folded first key field is :value, in table
                       // order.
  kFoldedRange,        // The same, at or above :value and below :upper.
  kFoldedFieldEqual,   // The records whose field's FoldedText is :value
                       // (gophertab_folded_match), in table order.
  kFoldedFieldPrefix,  // The same, for a FoldedText that begins with it.
};
inline constexpr int kTableQueryCount = 14;

// Whether the query looks at one field (the searched field).
bool QueryHasField(TableQuery query);

// Adds to db, before its first statement (OpenConnection does), the SQL
// functions of the engine's statements: gophertab_folded(text), FoldedText
// of folded_text.h, with which WriteFoldedIndex fills the folded index;
// gophertab_folded_match(text, folded, prefix), FoldedMatches, which
// kFoldedFieldEqual and kFoldedFieldPrefix call.
EngineResult AddEngineFunctions(sqlite3* db);

// The SQL text of query for a table of layout, on field index field
// (counted from 0; not looked at when !QueryHasField(query)).
std::string QuerySql(TableQuery query, const TableLayout& layout, int field);

// A query prepared for one field, and the indexes of its parameters.
class PreparedQuery {
 public:
  // Prepares QuerySql(query, layout, field) unless it is prepared.
  EngineResult PrepareOnce(sqlite3* db, TableQuery query,
                           const TableLayout& layout, int field);
  sqlite3_stmt* get() const { return statement_.get(); }
  // The parameter indexes; 0 when the query has no such parameter. The
  // place's parameters are numbered on from AfterParameter().
  int ValueParameter() const { return value_; }
  int UpperParameter() const { return upper_; }
  int AfterParameter() const { return after_; }

 private:
  Statement statement_;
  int value_ = 0;
  int upper_ = 0;
  int after_ = 0;
};

}  // namespace gophertab

#endif  // COMMON_ENGINE_SQLITE_TABLE_QUERIES_H_
