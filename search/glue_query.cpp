/*
 * Sorts a query into a result copy, a search or a refusal by its text alone. The answer starts as
 * kRefused and gets another kind after its names have passed their check, so each early return
 * that finds a bad name refuses.
 */
#include "search/glue_query.h"

#include <algorithm>

#include "search/result_copies.h"

namespace gophertab {

namespace {

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

}  // namespace

bool IsPlainName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxGlueNameLength &&
         name.front() != '.' && name.front() != '-' &&
         std::all_of(name.begin(), name.end(), IsNameChar);
}

GlueQuery GlueQueryFromText(std::string_view query) {
  GlueQuery answer;
  // No plain name holds ':', so this test takes nothing from a table called R.
  if (query.starts_with(kResultLinkPrefix)) {
    const std::string_view name = query.substr(kResultLinkPrefix.size());
    if (IsResultCopyName(name)) {
      answer.kind = GlueQuery::Kind::kResultCopy;
      answer.copy_name = std::string(name);
    }
    return answer;
  }
  const size_t blank = query.find(' ');
  if (blank == std::string_view::npos) return answer;
  const std::string_view table = query.substr(0, blank);
  std::string_view field = query.substr(blank);
  // When nothing but blanks follow the table, the search gives npos; the minimum turns that into
  // the whole length, and the empty field is then refused.
  field.remove_prefix(std::min(field.find_first_not_of(' '), field.size()));
  if (field.ends_with(" =")) {
    answer.seekwell_search = true;
    field = field.substr(0, field.find(' '));
  }
  if (!IsPlainName(table) || !IsPlainName(field)) return answer;
  answer.kind = GlueQuery::Kind::kSearch;
  answer.table = std::string(table);
  answer.field = std::string(field);
  return answer;
}

}  // namespace gophertab
