// Small text routines that several tools share.

#ifndef COMMON_TEXT_ROUTINES_H_
#define COMMON_TEXT_ROUTINES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace gophertab {

inline constexpr int kMaxTextLength = 255;

// The decimal digits of |value| with '0' in front up to width digits, and
// '-' in front of that when value is negative. The width counts digits
// only; a negative width acts like 0; more digits are written whole.
// ZeroPadded(7, 2) == "07", ZeroPadded(-5, 3) == "-005".
std::string ZeroPadded(int16_t value, int16_t width);

struct NumberConversion {
  int32_t value = 0;
  // 0 for success; else the 1-based index of the character at which the
  // conversion stopped (length + 1 for a text that ended too early), held
  // at 65535 for a longer text.
  uint16_t error_position = 0;
};

// Leading blanks, an optional '+' or '-', then either '$' and hexadecimal
// digits (a 32-bit pattern) or decimal digits up to 2147483647, running to
// the end of the text. On failure the value is 0.
NumberConversion NumberFromText(std::string_view text);

// "a".."z" become capitals; every other byte stays; the length stays.
std::string UpperCaseText(std::string_view text);

// The length at which text is cut to at most max_length bytes without
// splitting a UTF-8 character: max_length, or less when the cut would fall
// inside a character, moved back to that character's start. Text that is
// not UTF-8 (a last character cut short at the end counts as UTF-8) is cut
// at max_length. text.size() when it is not longer.
size_t Utf8CutLength(std::string_view text, size_t max_length);

// value right-aligned in width columns, blanks on the left, never cut.
std::string RightAligned(std::string_view text, int width);
std::string RightAligned(int64_t value, int width);
// As RightAligned, appended to *text.
void AppendRightAligned(int64_t value, int width, std::string* text);

}  // namespace gophertab

#endif  // COMMON_TEXT_ROUTINES_H_
