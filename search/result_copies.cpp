/*
 * Makes the names of result copies, recognises them, reads their time back and picks the ones to
 * delete. All of it rests on the 16 leading digits: fixed width, leading zeros and small letters
 * make byte order equal time order for times since 1970. CopiesToRemove can therefore take the
 * oldest from the front of a sorted list without reading a time.
 */
#include "search/result_copies.h"

#include <algorithm>

namespace gophertab {

namespace {

constexpr size_t kTimeDigits = 16;
constexpr std::string_view kCopySuffix = ".TXT";
// With a table and a field of 64 bytes each, ResultCopyName gives 176 bytes, well below this
// bound.
constexpr size_t kMaxFileNameLength = 255;

// Writes the lowest digits * 4 bits, highest digit first and with leading zeros; higher bits are
// dropped. 4242 in 8 digits becomes "00001092".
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
    // Where char is signed, a byte such as 0xff would be sign-extended and change the upper bits
    // too, so the hash would differ between platforms.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool IsCopyNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

}  // namespace

std::string ResultCopyName(int64_t wall_clock_micros, int64_t process_id,
                           std::string_view table, std::string_view field,
                           std::string_view words) {
  std::string name;
  AppendHex(static_cast<uint64_t>(wall_clock_micros), kTimeDigits, &name);
  name += '-';
  AppendHex(static_cast<uint64_t>(process_id), 8, &name);
  name += '-';
  name += table;
  name += '-';
  name += field;
  name += '-';
  AppendHex(WordsHash(words), 16, &name);
  name += kCopySuffix;
  return name;
}

bool IsResultCopyName(std::string_view name) {
  // The length is tested before name[kTimeDigits] is read. The shortest name that passes has 21
  // bytes: 16 digits, '-' and ".TXT".
  if (name.size() > kMaxFileNameLength ||
      name.size() < kTimeDigits + 1 + kCopySuffix.size() ||
      !name.ends_with(kCopySuffix) || name[kTimeDigits] != '-') {
    return false;
  }
  return std::all_of(name.begin(), name.begin() + kTimeDigits, IsHexDigit) &&
         std::all_of(name.begin() + kTimeDigits, name.end(), IsCopyNameChar);
}

int64_t ResultCopyMicros(std::string_view name) {
  uint64_t value = 0;
  for (char c : name.substr(0, kTimeDigits)) {
    // Relies on the checked form: characters up to '9' count as digits and the rest from 'a' as
    // 10, so 'c' gives 12.
    value = value * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  return static_cast<int64_t>(value);
}

std::vector<std::string> CopiesToRemove(
    const std::vector<std::string>& sorted_names, size_t max_kept) {
  std::vector<std::string> copies;
  std::copy_if(sorted_names.begin(), sorted_names.end(),
               std::back_inserter(copies),
               [](const std::string& name) { return IsResultCopyName(name); });
  // Returns before the subtraction below, which would wrap if fewer than max_kept copies were
  // there.
  if (copies.size() <= max_kept) return {};
  // Keeps the front of the list, the oldest: of 3 copies with max_kept 2, the first one.
  copies.resize(copies.size() - max_kept);
  return copies;
}

}  // namespace gophertab
