// What a visitor's request asks of the search glue, read from the
// server's QUERY_STRING: a search of one field of one table, or the result
// copy of an earlier search. Pure functions: everything a visitor sends is
// checked here before it names a table, a field or a file.

#ifndef SEARCH_GLUE_QUERY_H_
#define SEARCH_GLUE_QUERY_H_

#include <string>
#include <string_view>

namespace gophertab {

// The longest table or field name that a search item may give.
inline constexpr size_t kMaxGlueNameLength = 64;

// What follows '?' in the selector of a result link, before the copy name.
inline constexpr std::string_view kResultLinkPrefix = "R:";

struct GlueQuery {
  enum class Kind { kSearch, kResultCopy, kRefused };
  Kind kind = Kind::kRefused;
  std::string table;  // kSearch
  std::string field;  // kSearch
  // kSearch: "TABLE FIELD =", Seekwell's own search; else the visitor's.
  bool seekwell_search = false;
  std::string copy_name;  // kResultCopy: IsResultCopyName.
};

// "TABLE FIELD" (two plain names, IsPlainName, between one or more blanks)
// is a search, the visitor's; "TABLE FIELD =" (one or more blanks before
// the "=") is Seekwell's own search; kResultLinkPrefix and a name that
// IsResultCopyName accepts is a result copy; anything else is refused.
GlueQuery GlueQueryFromText(std::string_view query);

// A name that cannot reach outside the directory it is looked up in:
// letters, digits, '_', '.' and '-', never beginning with '.' or '-', at
// most kMaxGlueNameLength bytes.
bool IsPlainName(std::string_view name);

}  // namespace gophertab

#endif  // SEARCH_GLUE_QUERY_H_
