#include "common/engine/sqlite_table_queries.h"

#include <iterator>
#include <string_view>

namespace gophertab {

namespace {

struct QueryText {
  TableQuery query;
  bool has_field;
  const char* sql;
};

// The queries. Words in braces stand for column lists of the layout:
//   {columns}          every field's column, then the sequence number of a
//                      table without key;
//   {field}            the searched field's column;
//   {order}            the columns of table order: the key's, or the
//                      sequence number;
//   {after}            one parameter for each column of {order};
//   {group_order}      {order} from the second key field on;
//   {group_after}      one parameter for each column of {group_order};
//   {field_then_order} {field}, then {order} without it: by the value,
//                      then in table order, so that the key's own order
//                      serves when the field is its first.
// An equality query stays open on its rows for the searches that follow.
constexpr QueryText kQueryTexts[] = {
    {TableQuery::kFirst, false,
     "SELECT {columns} FROM records ORDER BY {order} LIMIT 1"},
    {TableQuery::kAfter, false,
     "SELECT {columns} FROM records WHERE ({order}) > ({after}) "
     "ORDER BY {order}"},
    {TableQuery::kEvery, false,
     "SELECT {columns} FROM records ORDER BY {order}"},
    {TableQuery::kEqual, true,
     "SELECT {columns} FROM records WHERE {field} = :value ORDER BY {order}"},
    {TableQuery::kEqualAfter, true,
     "SELECT {columns} FROM records WHERE {field} = :value AND "
     "({order}) > ({after}) ORDER BY {order}"},
    {TableQuery::kEqualInGroup, true,
     "SELECT {columns} FROM records WHERE {field} = :value AND "
     "({group_order}) > ({group_after}) ORDER BY {order}"},
    {TableQuery::kAtLeast, true,
     "SELECT {columns} FROM records WHERE {field} >= :value "
     "ORDER BY {field_then_order} LIMIT 1"},
    {TableQuery::kAtLeastInOrder, true,
     "SELECT {columns} FROM records WHERE {field} >= :value ORDER BY {order}"},
    {TableQuery::kWithinAfter, true,
     "SELECT {columns} FROM records WHERE {field} >= :value AND "
     "{field} <= :upper AND ({order}) > ({after}) ORDER BY {order}"},
    {TableQuery::kGreatest, true,
     "SELECT {columns} FROM records WHERE "
     "{field} = (SELECT max({field}) FROM records) ORDER BY {order} LIMIT 1"},
    {TableQuery::kFoldedEqual, false,
     "SELECT {columns} FROM folded JOIN records USING ({order}) "
     "WHERE f = :value ORDER BY {order}"},
    {TableQuery::kFoldedRange, false,
     "SELECT {columns} FROM folded JOIN records USING ({order}) "
     "WHERE f >= :value AND f < :upper ORDER BY {order}"},
    {TableQuery::kLikeOrWide, true,
     "SELECT {columns} FROM records WHERE {field} LIKE :value ESCAPE '\\' "
     "OR length(CAST({field} AS BLOB)) != length({field}) ORDER BY {order}"},
};
static_assert(std::size(kQueryTexts) == kTableQueryCount);

const QueryText& TextOf(TableQuery query) {
  return kQueryTexts[static_cast<int>(query)];
}

// ":after1, :after2, ..." for count columns.
std::string AfterParameters(int count) {
  std::string list;
  for (int i = 1; i <= count; ++i) {
    if (i > 1) list += ", ";
    list += ":after";
    list += std::to_string(i);
  }
  return list;
}

// The text a word of kQueryTexts stands for.
std::string WordText(std::string_view word, const TableLayout& layout,
                     int field) {
  const int field_count = static_cast<int>(layout.fields.size());
  const int key_count = layout.key_count;
  if (word == "columns") {
    std::string columns = ColumnList(0, field_count);
    if (key_count > 0) return columns;
    return columns.empty() ? kSequenceColumn : columns + ", " + kSequenceColumn;
  }
  if (word == "field") return ColumnName(field);
  if (word == "order") {
    return key_count > 0 ? ColumnList(0, key_count) : kSequenceColumn;
  }
  if (word == "after") return AfterParameters(key_count > 0 ? key_count : 1);
  if (word == "group_order") return ColumnList(1, key_count);
  if (word == "group_after") return AfterParameters(key_count - 1);
  if (word == "field_then_order") {
    std::string order = ColumnName(field);
    for (int i = 0; i < key_count; ++i) {
      if (i == field) continue;
      order += ", ";
      order += ColumnName(i);
    }
    if (key_count == 0) order += std::string(", ") + kSequenceColumn;
    return order;
  }
  std::string unknown = "{";  // No such word: the text fails to prepare.
  return unknown.append(word).append("}");
}

}  // namespace

bool QueryHasField(TableQuery query) { return TextOf(query).has_field; }

std::string QuerySql(TableQuery query, const TableLayout& layout, int field) {
  std::string_view text = TextOf(query).sql;
  std::string sql;
  for (size_t open; (open = text.find('{')) != std::string_view::npos;) {
    const size_t close = text.find('}', open);
    sql.append(text.substr(0, open));
    sql += WordText(text.substr(open + 1, close - open - 1), layout, field);
    text.remove_prefix(close + 1);
  }
  sql.append(text);
  return sql;
}

EngineResult PreparedQuery::PrepareOnce(sqlite3* db, TableQuery query,
                                        const TableLayout& layout, int field) {
  if (statement_.IsPrepared()) return kSuccess;
  EngineResult result = statement_.Prepare(db, QuerySql(query, layout, field));
  if (result != kSuccess) return result;
  sqlite3_stmt* stmt = statement_.get();
  value_ = sqlite3_bind_parameter_index(stmt, ":value");
  upper_ = sqlite3_bind_parameter_index(stmt, ":upper");
  // Named parameters are numbered in the order they first appear, so the
  // place's, written one after another, are numbered on from the first.
  after_ = sqlite3_bind_parameter_index(stmt, ":after1");
  return kSuccess;
}

}  // namespace gophertab
