/*
 * Turns arguments into words, and words into a text search or a date, without state or I/O.
 * CommandWords does the splitting that the other functions rely on, and BeginsWithSearchTerm tests
 * a found text against the finished term. Dates are recognised by shape alone, so "1979-13-99"
 * passes here and the calendar check is left to the caller.
 */
#include "search/search_term.h"

#include <algorithm>

#include "common/ascii.h"
#include "common/engine/engine.h"

namespace gophertab {

namespace {

// Where char is signed, a byte such as 0xE9 is negative and would count as a separator without the
// cast.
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
      // Nothing is left after trailing separators: for "ab " the second pass starts at 3, the end,
      // and adds no word.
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
  if (words.empty()) term.push_back(' ');
  const size_t star = term.find('*');
  if (star == std::string::npos) {
    request.search_mode = kSearchFirst;
  } else {
    // A lone "*" leaves an empty term in kSearchClosest mode.
    term.resize(star);
    request.search_mode = kSearchClosest;
  }
  return request;
}

bool BeginsWithSearchTerm(std::string_view found_text,
                          std::string_view search_term) {
  // Every text starts with an empty term, even an empty one, so the first test keeps empty fields
  // from matching.
  return !found_text.empty() && found_text.starts_with(search_term);
}

namespace {

bool AllDigits(std::string_view text) {
  // all_of is true for an empty range, hence the separate test.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// REQUIRES: digits only, and few enough for an int; the callers pass at most seven.
int DigitsValue(std::string_view text) {
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

// 1..12 for an English month name or its first three letters, else 0.
int MonthOfName(std::string_view name) {
  static constexpr std::string_view kMonths[] = {
      "january", "february", "march",     "april",   "may",      "june",
      "july",    "august",   "september", "october", "november", "december"};
  const std::string lower = AsciiLowerCase(name);
  for (int i = 0; i < 12; ++i) {
    // A shortened name must have exactly three letters: "sep" gives 9, "sept" gives 0.
    if (lower == kMonths[i] ||
        (lower.size() == 3 && kMonths[i].starts_with(lower))) {
      return i + 1;
    }
  }
  return 0;
}

}  // namespace

std::optional<DateWords> DateFromWords(std::span<const std::string> words) {
  if (words.size() == 3) {
    const int month = MonthOfName(words[1]);
    if (words[0].size() <= 2 && AllDigits(words[0]) && month != 0 &&
        words[2].size() <= 4 && AllDigits(words[2])) {
      // The year is taken as written: "79" is the year 79, with no century added.
      return DateWords{.year = DigitsValue(words[2]),
                       .month = month,
                       .day = DigitsValue(words[0])};
    }
    return std::nullopt;
  }
  if (words.size() != 1) return std::nullopt;
  const std::string_view word = words[0];
  // The length is tested first, so that word[4] and word[7] exist.
  if (word.size() == 10 && word[4] == '-' && word[7] == '-' &&
      AllDigits(word.substr(0, 4)) && AllDigits(word.substr(5, 2)) &&
      AllDigits(word.substr(8, 2))) {
    return DateWords{.year = DigitsValue(word.substr(0, 4)),
                     .month = DigitsValue(word.substr(5, 2)),
                     .day = DigitsValue(word.substr(8, 2))};
  }
  if (word.size() == 8 && AllDigits(word)) {
    return DateWords{.year = DigitsValue(word.substr(0, 4)),
                     .month = DigitsValue(word.substr(4, 2)),
                     .day = DigitsValue(word.substr(6, 2))};
  }
  // Length separates the two all-digit forms: "1979050" is a day number, "19790505" was taken
  // above as a date, and nine digits or more are refused.
  if (word.size() <= 7 && AllDigits(word)) {
    return DateWords{.is_day_number = true, .day_number = DigitsValue(word)};
  }
  return std::nullopt;
}

}  // namespace gophertab
