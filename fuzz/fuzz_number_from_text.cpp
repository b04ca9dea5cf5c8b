// Fuzz target: NumberFromText against a model written from its contract:
// leading blanks, an optional sign, then '$' and hexadecimal digits (a
// 32-bit pattern) or decimal digits up to 2147483647, to the end of the
// text; on failure the value is 0 and the error position is not 0.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "common/text_routines.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<int32_t> ModelNumber(std::string_view text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return std::nullopt;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i == text.size()) return std::nullopt;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit =
        hex ? HexValue(text[i])
            : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    if (magnitude > (hex ? 0xFFFFFFFFull : 2147483647ull)) return std::nullopt;
  }
  const uint32_t pattern = static_cast<uint32_t>(magnitude);
  return static_cast<int32_t>(negative ? 0u - pattern : pattern);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const gophertab::NumberConversion conversion =
      gophertab::NumberFromText(text);
  const std::optional<int32_t> model = ModelNumber(text);
  if (model) {
    Check(conversion.error_position == 0);
    Check(conversion.value == *model);
  } else {
    Check(conversion.error_position != 0);
    Check(conversion.error_position <= size + 1);
    Check(conversion.value == 0);
  }
  return 0;
}
