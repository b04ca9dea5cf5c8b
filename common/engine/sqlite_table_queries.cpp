#include "common/engine/sqlite_table_queries.h"

#include <iterator>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "common/ascii.h"
#include "common/engine/folded_text.h"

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
    {TableQuery::kFoldedFieldEqual, true,
     "SELECT {columns} FROM records "
     "WHERE gophertab_folded_match({field}, :value, 0) ORDER BY {order}"},
    {TableQuery::kFoldedFieldPrefix, true,
     "SELECT {columns} FROM records "
     "WHERE gophertab_folded_match({field}, :value, 1) ORDER BY {order}"},
};
static_assert(std::size(kQueryTexts) == kTableQueryCount);

// The matcher of one statement's gophertab_folded_match: its folded text
// and prefix are the same for every row. It remembers the answer for each
// text beyond ASCII (up to kRemembered texts), so that a field of a few
// distinct values folds each of them once.
class FoldedMatcher {
 public:
  FoldedMatcher(std::string_view folded, bool prefix)
      : folded_(folded), prefix_(prefix) {}

  bool Is(std::string_view folded, bool prefix) const {
    return prefix == prefix_ && folded == folded_;
  }

  bool Matches(std::string_view text) {
    if (IsAscii(text)) return FoldedMatches(text, folded_, prefix_);
    const auto found = remembered_.find(std::string(text));
    if (found != remembered_.end()) return found->second;
    const bool matches = FoldedMatches(text, folded_, prefix_);
    if (remembered_.size() < kRemembered) {
      remembered_.emplace(std::string(text), matches);
    }
    return matches;
  }

 private:
  static constexpr size_t kRemembered = 4096;

  const std::string folded_;
  const bool prefix_;
  std::unordered_map<std::string, bool> remembered_;
};

std::string_view TextArgument(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  if (text == nullptr) return {};
  return {text, static_cast<size_t>(sqlite3_value_bytes(value))};
}

// gophertab_folded(text): FoldedText, for filling the folded index in one
// statement.
void FoldedTextFunction(sqlite3_context* context, int, sqlite3_value** args) {
  const std::string folded = FoldedText(TextArgument(args[0]));
  sqlite3_result_text(context, folded.data(), static_cast<int>(folded.size()),
                      SQLITE_TRANSIENT);
}

// gophertab_folded_match(text, folded, prefix): FoldedMatches of
// folded_text.h. The matcher is kept with the folded argument, which
// SQLite keeps for as long as the statement runs with it unchanged.
void FoldedMatchFunction(sqlite3_context* context, int, sqlite3_value** args) {
  const std::string_view folded = TextArgument(args[1]);
  const bool prefix = sqlite3_value_int(args[2]) != 0;
  auto* matcher = static_cast<FoldedMatcher*>(sqlite3_get_auxdata(context, 1));
  if (matcher == nullptr || !matcher->Is(folded, prefix)) {
    auto made = std::make_unique<FoldedMatcher>(folded, prefix);
    const bool matches = made->Matches(TextArgument(args[0]));
    // SQLite owns the matcher from here, and may drop it at once.
    sqlite3_set_auxdata(context, 1, made.release(),
                        [](void* p) { delete static_cast<FoldedMatcher*>(p); });
    sqlite3_result_int(context, matches);
    return;
  }
  sqlite3_result_int(context, matcher->Matches(TextArgument(args[0])));
}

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

EngineResult AddEngineFunctions(sqlite3* db) {
  // Never from a table's own schema (DIRECTONLY): only the engine's
  // statements call them.
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
  int code = sqlite3_create_function_v2(db, "gophertab_folded", 1, kFlags,
                                        nullptr, &FoldedTextFunction, nullptr,
                                        nullptr, nullptr);
  if (code == SQLITE_OK) {
    code = sqlite3_create_function_v2(db, "gophertab_folded_match", 3, kFlags,
                                      nullptr, &FoldedMatchFunction, nullptr,
                                      nullptr, nullptr);
  }
  return ResultFromSqlite(code);
}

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
