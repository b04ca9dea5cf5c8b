// The reports that Seekwell writes into RESULTS.TXT (after its heading) in
// place of a listing, and the start of its engine stop lines: Seekwell
// writes them, and the search glue reads them to tell a search that cannot
// run on the site's table from one that found nothing.

#ifndef SEARCH_SEEKWELL_REPORTS_H_
#define SEARCH_SEEKWELL_REPORTS_H_

#include <span>
#include <string>
#include <string_view>

#include "common/engine/engine_result.h"

namespace gophertab {

// Exit code 0: the search cannot run on the table.
inline std::string NoSuchTableReport(std::string_view table) {
  return "no such table: " + std::string(table);
}
inline std::string NotATableReport(std::string_view table) {
  return std::string(table) + " is not a table";
}
inline std::string NoSuchFieldReport(std::string_view field) {
  return "no such field \"" + std::string(field) + "\"";
}

// Exit code 0: the words are no number, for a field of numbers.
inline std::string IllegalNumberReport(std::string_view text) {
  return "illegal number: " + std::string(text);
}

// Exit code 0 (the visitor's search): the words, joined by single blanks,
// are no date, for a date field.
inline std::string IllegalDateReport(std::span<const std::string> words) {
  std::string report = "illegal date:";
  for (const std::string& word : words) report += " " + word;
  return report;
}

// Exit code 1: "PDOX:", the engine's code, a blank and its text, on the
// console and, while it is open, as the last line of RESULTS.TXT. A text
// search that finds nothing ends so with kRecordNotFound.
inline constexpr std::string_view kEngineStopMark = "PDOX:";
inline std::string EngineStopPrefix(EngineResult code) {
  return std::string(kEngineStopMark) + std::to_string(code) + " ";
}

}  // namespace gophertab

#endif  // SEARCH_SEEKWELL_REPORTS_H_
