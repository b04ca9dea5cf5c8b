/*
 * Reduces text to a form without case or accents, tests text against such a form, and names the
 * folding in use. FoldedMatches repeats FoldedText's ASCII path in place, so a change to one must
 * be made in both. It must also change the words FoldingVersion returns, or an index made with the
 * old folding would pass as current.
 */
#include "common/engine/folded_text.h"

#include <unicase.h>
#include <unictype.h>
#include <uninorm.h>
#include <unistr.h>
#include <unistring/version.h>

#include <cstdlib>
#include <memory>

#include "common/ascii.h"

namespace gophertab {

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

std::string FoldingVersion() {
  // Fold and drop marks, NFD: the steps FoldedText takes, and the library
  // whose tables it takes them with.
  const int version = _libunistring_version;  // 0xMMmmpp.
  // 0x010200 reads as "1.2.0".
  return "casefold-nfd-nomarks libunistring " + std::to_string(version >> 16) +
         "." + std::to_string((version >> 8) & 0xff) + "." +
         std::to_string(version & 0xff);
}

std::string FoldedText(std::string_view text) {
  // Most values are ASCII: case folding is all there is to do for them.
  if (IsAscii(text)) return AsciiLowerCase(text);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  // u8_check returns null for well-formed UTF-8, which the decoding loop below relies on.
  if (u8_check(bytes, text.size()) != nullptr) return AsciiLowerCase(text);
  size_t length = 0;
  // Given no buffer, u8_casefold allocates the result with malloc, hence FreeDeleter.
  const std::unique_ptr<uint8_t, FreeDeleter> folded(
      u8_casefold(bytes, text.size(), nullptr, UNINORM_NFD, nullptr, &length));
  if (!folded) return AsciiLowerCase(text);
  std::string result;
  result.reserve(length);
  const uint8_t* at = folded.get();
  const uint8_t* end = at + length;
  while (at < end) {
    ucs4_t c = 0;
    const int size = u8_mbtouc(&c, at, static_cast<size_t>(end - at));
    // NFD has split "ü" into "u" and U+0308, a mark: only the "u" is kept.
    if (!uc_is_general_category(c, UC_CATEGORY_M)) {
      result.append(reinterpret_cast<const char*>(at),
                    static_cast<size_t>(size));
    }
    at += size;
  }
  return result;
}

// folded is compared as it stands, so it must already be folded.
bool FoldedMatches(std::string_view text, std::string_view folded,
                   bool prefix) {
  if (!IsAscii(text)) {
    const std::string text_folded = FoldedText(text);
    return prefix ? std::string_view(text_folded).starts_with(folded)
                  : text_folded == folded;
  }
  // Lowering ASCII keeps the length, so sizes can decide first; this also keeps text[i] below in
  // range.
  if (prefix ? text.size() < folded.size() : text.size() != folded.size()) {
    return false;
  }
  for (size_t i = 0; i < folded.size(); ++i) {
    if (AsciiLower(text[i]) != folded[i]) return false;
  }
  return true;
}

}  // namespace gophertab
