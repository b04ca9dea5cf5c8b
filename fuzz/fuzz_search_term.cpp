// Fuzz target: the Seekwell search term rules. The input is a command line,
// arguments separated by NUL bytes (which no argument can hold). The words
// hold no separator and are not empty; the term is cut before the first
// '*', which alone makes it a prefix search; the prefix test is a plain
// byte comparison.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/engine/engine.h"
#include "search/search_term.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    args.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }

  const std::vector<std::string> words = gophertab::CommandWords(args);
  std::string joined_args;
  for (const std::string& arg : args) joined_args += arg;
  std::string joined_words;
  for (const std::string& word : words) {
    Check(!word.empty());
    for (char c : word) Check(static_cast<unsigned char>(c) > 32);
    joined_words += word;
  }
  std::string non_separators;
  for (char c : joined_args) {
    if (static_cast<unsigned char>(c) > 32) non_separators += c;
  }
  Check(joined_words == non_separators);

  const gophertab::SearchRequest request =
      gophertab::SearchRequestFromWords(words);
  // No words: the term is one blank.
  std::string phrase(words.empty() ? 1 : 0, ' ');
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) phrase += ' ';
    phrase += words[i];
  }
  const size_t star = phrase.find('*');
  Check(request.search_term == phrase.substr(0, star));
  Check(request.search_mode == (star == std::string::npos
                                    ? gophertab::kSearchFirst
                                    : gophertab::kSearchClosest));

  // The prefix test, with the first word as the found text.
  const std::string found = args.empty() ? std::string() : args.front();
  Check(gophertab::BeginsWithSearchTerm(found, request.search_term) ==
        (!found.empty() && found.compare(0, request.search_term.size(),
                                         request.search_term) == 0));
  return 0;
}
