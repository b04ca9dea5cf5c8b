/*
 * Turns command-line arguments into a search term and a mode. CommandWords splits the arguments
 * again at blanks, SearchRequestFromWords joins the words with single blanks and looks for a '*',
 * and BeginsWithSearchTerm compares a found text with the resulting term.
 */
#include "search/search_term.h"

#include "common/engine/engine.h"

namespace gophertab {

namespace {

// Without the cast, bytes from 0x80 up would be negative where char is signed and would split
// words at accented letters.
bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::vector<std::string> CommandWords(std::span<const std::string> args) {
  std::vector<std::string> words;
  for (const std::string& arg : args) {
    size_t i = 0;
    while (i < arg.size()) {
      while (i < arg.size() && IsSeparator(arg[i])) ++i;
      const size_t start = i;
      while (i < arg.size() && !IsSeparator(arg[i])) ++i;
      // Separators at the end of an argument leave an empty stretch here, which is no word.
      if (i > start) words.push_back(arg.substr(start, i - start));
    }
  }
  return words;
}

SearchRequest SearchRequestFromWords(std::span<const std::string> words) {
  SearchRequest request;
  std::string& term = request.search_term;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) term.push_back(' ');
    term += words[i];
  }
  // Without any words the term is one blank, not empty.
  if (words.empty()) term.push_back(' ');
  const size_t star = term.find('*');
  if (star == std::string::npos) {
    request.search_mode = kSearchFirst;
  } else {
    // Drops the first '*' and all that follows: "van D*k" becomes "van D", and a lone "*" leaves
    // an empty term.
    term.resize(star);
    request.search_mode = kSearchClosest;
  }
  return request;
}

bool BeginsWithSearchTerm(std::string_view found_text,
                          std::string_view search_term) {
  // An empty term is a prefix of any text, so the first test is what stops an empty found text
  // from matching it.
  return !found_text.empty() && found_text.starts_with(search_term);
}

}  // namespace gophertab
