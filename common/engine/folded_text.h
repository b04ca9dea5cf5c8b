// Text as a visitor means it: compared after Unicode normalisation with
// accents (combining marks) removed and letter case folded, so that
// "Müller", "MULLER" and "muller" are one, and "Øster" and "ØSTER" too.
// libunistring does the normalisation and the case folding. The engine
// keeps the folded texts of a table's first key field in its folded index.

#ifndef COMMON_ENGINE_FOLDED_TEXT_H_
#define COMMON_ENGINE_FOLDED_TEXT_H_

#include <string>
#include <string_view>

namespace gophertab {

// The folding FoldedText does, as a table records the folding its index
// was made with: the library and its Unicode version. A table made with
// another is rebuilt by its next writer and never searched through the
// index meanwhile.
std::string FoldingVersion();

// text (UTF-8) decomposed (NFD), case folded, its combining marks (general
// category M) removed, as UTF-8. Text that is not UTF-8 is folded byte by
// byte: ASCII letters in lower case, every other byte as it is.
std::string FoldedText(std::string_view text);

// Whether FoldedText(text) equals folded, or with prefix begins with it:
// for ASCII text without making the folded text, as most values are.
bool FoldedMatches(std::string_view text, std::string_view folded, bool prefix);

}  // namespace gophertab

#endif  // COMMON_ENGINE_FOLDED_TEXT_H_
