// The copies of RESULTS.TXT that the search glue keeps, one per search, in
// a directory of their own outside the served tree: their names, and which
// of them go when there are too many.

#ifndef SEARCH_RESULT_COPIES_H_
#define SEARCH_RESULT_COPIES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gophertab {

// At most this many copies are kept; the oldest go first.
inline constexpr size_t kMaxResultCopies = 10'000;
// A copy younger than this goes only when more than kMaxResultCopies were
// made within it.
inline constexpr int64_t kResultCopyKeptMicros = 3'600'000'000;

// The name of a search's copy: its time (16 hexadecimal digits of
// microseconds since 1970), the process id (8 hexadecimal digits), the
// table, the field and a hash of the words (16 hexadecimal digits), joined
// by '-', then ".TXT". Names sort by time. table and field are plain names
// (glue_query.h).
std::string ResultCopyName(int64_t wall_clock_micros, int64_t process_id,
                           std::string_view table, std::string_view field,
                           std::string_view words);

// True for a name of the form ResultCopyName makes: 16 hexadecimal digits
// (small letters), '-', then letters, digits, '_', '.' and '-', ending in
// ".TXT", at most 255 bytes. Such a name holds no '/' and does not begin
// with '.', so it names a file in the directory it is looked up in.
bool IsResultCopyName(std::string_view name);

// The time of a copy from its name. REQUIRES: IsResultCopyName(name).
int64_t ResultCopyMicros(std::string_view name);

// The copies to remove from sorted_names (a directory's names in byte
// order, others among them), so that at most max_kept copies remain: the
// oldest first.
std::vector<std::string> CopiesToRemove(
    const std::vector<std::string>& sorted_names, size_t max_kept);

}  // namespace gophertab

#endif  // SEARCH_RESULT_COPIES_H_
