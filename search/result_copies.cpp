/*
 * Makes and reads the names of result copies and plans which files a prune removes. The name
 * carries the order: the sequence comes first in a fixed number of digits, so PlanPrune can sort
 * names as text and take the oldest first. File times decide just whether a partial file is old
 * and whether a removed copy counts as young. PlanPrune touches no file; its caller acts on the
 * plan.
 */
#include "search/result_copies.h"

#include <algorithm>

namespace gophertab {

namespace {

constexpr size_t kSequenceDigits = 16;
constexpr std::string_view kCopySuffix = ".TXT";
constexpr size_t kMaxFileNameLength = 255;

// Writes exactly digits characters, highest first, with leading zeros; higher bits that do not fit
// are dropped. Process 4242 in 8 digits starts at shift 28 and gives "00001092".
void AppendHex(uint64_t value, int digits, std::string* text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    *text += kDigits[(value >> shift) & 0xF];
  }
}

// FNV-1a, 64 bits: words of any bytes become a few safe characters.
uint64_t WordsHash(std::string_view words) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (char c : words) {
    // Where char is signed, a byte such as 0xff would without the cast widen to a negative number
    // and flip the upper bits of the hash too.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// Small letters alone, as AppendHex writes them: capitals sort before small letters and would
// break the match between name order and sequence order.
bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool IsCopyNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

}  // namespace

std::string NotListedLine(int64_t count) {
  return "and " + std::to_string(count) + " more record" +
         (count == 1 ? "" : "s") + " not listed (a listing holds at most " +
         std::to_string(kMaxCopyBytes / (1024 * 1024)) + " MiB)";
}

std::string ResultCopyName(uint64_t sequence, int64_t process_id,
                           std::string_view table, std::string_view field,
                           std::string_view words) {
  std::string name;
  AppendHex(sequence, kSequenceDigits, &name);
  name += '-';
  AppendHex(static_cast<uint64_t>(process_id), 8, &name);
  name += '-';
  // Two names of 64 characters, the most a query may give, make a file name of 176 bytes, within
  // the 255 that IsResultCopyName accepts.
  name += table;
  name += '-';
  name += field;
  name += '-';
  AppendHex(WordsHash(words), 16, &name);
  name += kCopySuffix;
  return name;
}

bool IsResultCopyName(std::string_view name) {
  // The length is tested first because name[kSequenceDigits] needs at least 17 characters; the
  // shortest accepted name has 16 + 1 + 4 = 21.
  if (name.size() > kMaxFileNameLength ||
      name.size() < kSequenceDigits + 1 + kCopySuffix.size() ||
      !name.ends_with(kCopySuffix) || name[kSequenceDigits] != '-') {
    return false;
  }
  return std::all_of(name.begin(), name.begin() + kSequenceDigits,
                     IsHexDigit) &&
         std::all_of(name.begin() + kSequenceDigits, name.end(),
                     IsCopyNameChar);
}

uint64_t ResultCopySequence(std::string_view name) {
  uint64_t value = 0;
  // 16 digits of 4 bits fill the 64 bits exactly, so nothing overflows. Digits sort before small
  // letters in ASCII, which is why comparing with '9' tells them apart.
  for (char c : name.substr(0, kSequenceDigits)) {
    value =
        value * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  return value;
}

bool IsPartialFileName(std::string_view name) {
  // More than 5 characters leaves at least one between the leading dot and ".tmp": ".a.tmp"
  // passes, "..tmp" does not.
  return name.size() > 5 && name[0] == '.' && name.ends_with(".tmp");
}

bool IsPartialCopyName(std::string_view name) {
  return name.starts_with(".copy.") && IsPartialFileName(name);
}

int64_t CountedForPartialCopy(int64_t disk_bytes) {
  return disk_bytes + kCopyReserveStep;
}

PrunePlan PlanPrune(std::vector<OwnFileFacts> files, int64_t target_bytes,
                    int64_t now_seconds) {
  PrunePlan plan;
  // These point into files, which must not change while the plan is made.
  std::vector<const OwnFileFacts*> copies;
  for (const OwnFileFacts& file : files) {
    if (IsResultCopyName(file.name)) {
      copies.push_back(&file);
      plan.kept_bytes += file.disk_bytes;
      plan.last_sequence =
          std::max(plan.last_sequence, ResultCopySequence(file.name));
    } else if (IsPartialFileName(file.name)) {
      // Strictly older: at 60 seconds a partial file stays, at 61 it goes.
      const bool old =
          now_seconds - file.modified_seconds > kPartialCopySeconds;
      if (old) plan.remove.push_back(file.name);
      // A copy being written counts as much as its glue has taken for it.
      if (IsPartialCopyName(file.name)) {
        (old ? plan.old_partial_bytes : plan.kept_bytes) +=
            CountedForPartialCopy(file.disk_bytes);
      }
    }
  }
  std::sort(copies.begin(), copies.end(),
            [](const OwnFileFacts* a, const OwnFileFacts* b) {
              return a->name < b->name;
            });
  // The newest copy is never removed: its answer has just linked it.
  if (!copies.empty()) copies.pop_back();
  for (const OwnFileFacts* copy : copies) {
    // Stops as soon as the rest fits. Copies of 8192, 4096 and 4096 bytes with a target of 8192
    // lose the first and no more. Young partial copies are in the sum as well, so a copy being
    // written can push out finished ones.
    if (plan.kept_bytes <= target_bytes) break;
    plan.remove.push_back(copy->name);
    plan.removed_bytes += copy->disk_bytes;
    plan.kept_bytes -= copy->disk_bytes;
    // A time ahead of the clock (stepped back) counts as young.
    if (now_seconds - copy->modified_seconds < kCopyLinkedSeconds) {
      ++plan.young_removed;
    }
  }
  return plan;
}

}  // namespace gophertab
