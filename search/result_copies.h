// The copies of search listings that the search glue keeps, one per search,
// in a directory of their own outside the served tree: their names, and
// which of them go when together they take more than the directory's
// budget. Pure functions; copy_folder.h does the file work.

#ifndef SEARCH_RESULT_COPIES_H_
#define SEARCH_RESULT_COPIES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/file_system.h"

namespace gophertab {

// A copy holds at most this many bytes: its listing stops at a whole record
// and ends with NotListedLine.
inline constexpr int64_t kMaxCopyBytes = 4 * 1024 * 1024;
// The default of the copies' budget, GOPHERTAB_RESULTS_MIB.
inline constexpr int64_t kDefaultCopiesMiB = 256;
// A copy younger than this may have been linked from an answer a visitor
// still reads: its removal is logged.
inline constexpr int64_t kCopyLinkedSeconds = 3600;
// A hidden partial copy older than this was left by a glue that died.
inline constexpr int64_t kPartialCopySeconds = 60;
// A copy being written keeps up to this many bytes in memory; before they
// go to its file they are counted against the budget, so a copy whose glue
// is killed holds no more than is counted, and keeps counting until a
// prune removes it.
inline constexpr int64_t kCopyReserveStep = 64 * 1024;

// At least what was counted for a partial copy that a listing finds taking
// disk_bytes: what its glue handed on may still wait in the file's write
// buffer, which holds at most a step.
int64_t CountedForPartialCopy(int64_t disk_bytes);

// The line that ends a listing cut at kMaxCopyBytes, for count records
// more: "and 5 more records not listed (a listing holds at most 4 MiB)".
std::string NotListedLine(int64_t count);

// The name of a search's copy: its sequence number (16 hexadecimal
// digits), the process id (8 hexadecimal digits), the table, the field and
// a hash of the words (16 hexadecimal digits), joined by '-', then ".TXT".
// Names sort by sequence, which the folder hands out in the order copies
// are finished, whatever the clock does. table and field are plain names
// (glue_query.h).
std::string ResultCopyName(uint64_t sequence, int64_t process_id,
                           std::string_view table, std::string_view field,
                           std::string_view words);

// True for a name of the form ResultCopyName makes: 16 hexadecimal digits
// (small letters), '-', then letters, digits, '_', '.' and '-', ending in
// ".TXT", at most 255 bytes. Such a name holds no '/' and does not begin
// with '.', so it names a file in the directory it is looked up in.
bool IsResultCopyName(std::string_view name);

// The sequence number of a copy from its name (the copies of earlier
// releases carry their time there, which sorts before every later copy's
// number). REQUIRES: IsResultCopyName(name).
uint64_t ResultCopySequence(std::string_view name);

// A partial copy or state file written beside its final name
// (CreateUnique's hidden ".NAME.RANDOM.tmp").
bool IsPartialFileName(std::string_view name);
// A partial file of a copy being written (".copy.RANDOM.tmp").
bool IsPartialCopyName(std::string_view name);

// What a prune does with a directory's files (ListOwnFiles).
struct PrunePlan {
  // Copies to remove, oldest first, so that the rest and the copies being
  // written take at most the target, but never the newest one; and partial
  // files older than kPartialCopySeconds.
  std::vector<std::string> remove;
  int64_t removed_bytes = 0;  // Of the copies among them.
  // Of the copies left and the partial copies younger than
  // kPartialCopySeconds, these counted as CountedForPartialCopy.
  int64_t kept_bytes = 0;
  int64_t old_partial_bytes = 0;  // Of the older partial copies, so counted.
  uint64_t last_sequence = 0;     // The highest among all copies found.
  int young_removed = 0;          // Copies younger than kCopyLinkedSeconds.
};
PrunePlan PlanPrune(std::vector<OwnFileFacts> files, int64_t target_bytes,
                    int64_t now_seconds);

}  // namespace gophertab

#endif  // SEARCH_RESULT_COPIES_H_
