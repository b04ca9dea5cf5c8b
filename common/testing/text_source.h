// A TextScanner source over a text held in memory, for tests and fuzz
// targets that read formats without files.

#ifndef COMMON_TESTING_TEXT_SOURCE_H_
#define COMMON_TESTING_TEXT_SOURCE_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "common/text_scanner.h"

namespace gophertab::testing {

// Hands out text in pieces of at most chunk bytes, so that line ends can
// fall across the scanner's buffer fills; 0 once the text is used up.
inline ByteSource TextSource(
    std::string text, size_t chunk = std::numeric_limits<size_t>::max()) {
  auto offset = std::make_shared<size_t>(0);
  return [text = std::move(text), chunk, offset](char* buf, size_t n) {
    const size_t got = std::min({n, chunk, text.size() - *offset});
    std::memcpy(buf, text.data() + *offset, got);
    *offset += got;
    return got;
  };
}

}  // namespace gophertab::testing

#endif  // COMMON_TESTING_TEXT_SOURCE_H_
