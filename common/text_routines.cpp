#include "common/text_routines.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>

#include "common/ascii.h"

namespace gophertab {

namespace {

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit in either case, else -1.
int HexDigitValue(char c) {
  if (IsDecimalDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

NumberConversion FailedAt(size_t index) {
  NumberConversion conversion;
  // Held at 65535: a position past it wrapped to 0, which reads as success.
  conversion.error_position =
      static_cast<uint16_t>(std::min<size_t>(index + 1, UINT16_MAX));
  return conversion;
}

}  // namespace

std::string ZeroPadded(int16_t value, int16_t width) {
  int magnitude = value < 0 ? -static_cast<int>(value) : value;
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (static_cast<int>(digits.size()) < width) {
    digits.insert(0, width - digits.size(), '0');
  }
  if (value < 0) digits.insert(digits.begin(), '-');
  return digits;
}

NumberConversion NumberFromText(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  uint32_t magnitude = 0;
  if (i < text.size() && text[i] == '$') {
    ++i;
    if (i == text.size()) return FailedAt(i);
    for (; i < text.size(); ++i) {
      int digit = HexDigitValue(text[i]);
      if (digit < 0 || magnitude > 0x0FFFFFFFu) return FailedAt(i);
      magnitude = magnitude * 16 + static_cast<uint32_t>(digit);
    }
  } else {
    if (i == text.size()) return FailedAt(i);
    for (; i < text.size(); ++i) {
      if (!IsDecimalDigit(text[i])) return FailedAt(i);
      uint32_t digit = static_cast<uint32_t>(text[i] - '0');
      if (magnitude > (2147483647u - digit) / 10) return FailedAt(i);
      magnitude = magnitude * 10 + digit;
    }
  }

  // Unsigned arithmetic: a hexadecimal pattern is taken as it is, and its
  // negation wraps like the 32-bit register it stands for.
  NumberConversion conversion;
  conversion.value =
      static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
  return conversion;
}

std::string UpperCaseText(std::string_view text) {
  return AsciiUpperCase(text);
}

std::string RightAligned(std::string_view text, int width) {
  std::string aligned;
  if (static_cast<int>(text.size()) < width) {
    aligned.assign(width - text.size(), ' ');
  }
  aligned.append(text);
  return aligned;
}

std::string RightAligned(int64_t value, int width) {
  std::string aligned;
  AppendRightAligned(value, width, &aligned);
  return aligned;
}

void AppendRightAligned(int64_t value, int width, std::string* text) {
  char digits[24];  // Room for every int64_t with its sign.
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const int length = static_cast<int>(end - digits);
  if (length < width) text->append(width - length, ' ');
  text->append(digits, end);
}

namespace {

bool IsContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the UTF-8 character that lead begins, or 0 for a byte that
// begins none (a continuation byte, an overlong lead, or above U+10FFFF).
size_t Utf8CharLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// True when text is UTF-8, its last character possibly cut short.
bool IsUtf8Text(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = Utf8CharLength(static_cast<unsigned char>(text[at]));
    if (length == 0) return false;
    for (size_t i = 1; i < length && at + i < text.size(); ++i) {
      if (!IsContinuationByte(static_cast<unsigned char>(text[at + i]))) {
        return false;
      }
    }
    at += length;
  }
  return true;
}

}  // namespace

size_t Utf8CutLength(std::string_view text, size_t max_length) {
  if (text.size() <= max_length) return text.size();
  if (!IsUtf8Text(text)) return max_length;
  size_t cut = max_length;
  while (cut > 0 && IsContinuationByte(static_cast<unsigned char>(text[cut]))) {
    --cut;
  }
  return cut;
}

}  // namespace gophertab
