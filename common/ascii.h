// Character facts that every tool shares, for bytes of any encoding: the
// control characters and ASCII letter case. Bytes above 127 are never
// control characters and never change case.

#ifndef COMMON_ASCII_H_
#define COMMON_ASCII_H_

#include <algorithm>
#include <string>
#include <string_view>

namespace gophertab {

// True for the control characters, codes 0 to 31 and 127 (TAB, CR and LF
// among them): bytes that a terminal or a menu reads as commands.
constexpr bool IsControlCharacter(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte < 32 || byte == 127;
}

// True when every byte of text is ASCII (below 128).
constexpr bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 128;
  });
}

// True when text holds at least one control character.
constexpr bool HoldsControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), IsControlCharacter);
}

// 'A' to 'Z' become 'a' to 'z'; every other byte is kept.
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// 'a' to 'z' become 'A' to 'Z'; every other byte is kept.
constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// text with AsciiLower (AsciiUpper) applied to each byte; the length stays.
inline std::string AsciiLowerCase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), AsciiLower);
  return lower;
}
inline std::string AsciiUpperCase(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), AsciiUpper);
  return upper;
}

// True when a and b are equal but for ASCII letter case.
constexpr bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

}  // namespace gophertab

#endif  // COMMON_ASCII_H_
