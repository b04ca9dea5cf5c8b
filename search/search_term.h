// The words of a Seekwell command line and the search they ask for, as pure
// functions.

#ifndef SEARCH_SEARCH_TERM_H_
#define SEARCH_SEARCH_TERM_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gophertab {

// The words of the command line: every argument split at each run of
// characters with codes 0 to 32, empty words dropped. A command line has no
// quoting, so no word holds a blank; "Smith  Jones" as one argument gives
// the two words "Smith" and "Jones".
std::vector<std::string> CommandWords(std::span<const std::string> args);

struct SearchRequest {
  std::string search_term;
  int search_mode = 0;  // kSearchFirst, or kSearchClosest for a prefix.
};

// The alphanumeric search that the search words (the words after table and
// field) ask for. The term is the words joined by single blanks, or one
// blank when there are none. If it holds a '*', it is cut before the first
// one and the mode is kSearchClosest (a prefix search); else kSearchFirst.
// {"van", "d*ijk"} -> {"van d", kSearchClosest}.
SearchRequest SearchRequestFromWords(std::span<const std::string> words);

// The prefix test that alone decides whether an alphanumeric search found
// anything: found_text is not empty and begins with search_term, byte for
// byte, case significant. The empty term begins every non-empty text.
bool BeginsWithSearchTerm(std::string_view found_text,
                          std::string_view search_term);

// A date as a visitor may give it, before it is checked against the
// calendar.
struct DateWords {
  bool is_day_number = false;
  int64_t day_number = 0;  // is_day_number
  int year = 0;            // else
  int month = 0;
  int day = 0;
};

// The date the search words give: as the listing shows it ("05 May 1979",
// three words, the month's English name or its first three letters in any
// case, the day of one or two digits), in ISO 8601 ("1979-05-05"), as
// eight digits ("19790505"), or as the day number (one to seven digits).
// nullopt for anything else.
std::optional<DateWords> DateFromWords(std::span<const std::string> words);

}  // namespace gophertab

#endif  // SEARCH_SEARCH_TERM_H_
