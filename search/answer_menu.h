// The search glue's answer to a search: a Gopher menu that shows the
// search, the first records of its RESULTS.TXT as info lines, and a link
// to the whole listing; and the one-line answer to a refused search.
//
//   answer    = naming-line { record-line } [ count-line ] { closing-line }
//               link-line "." CR LF
//   info line = "i" text TAB TAB host TAB port CR LF
//   link-line = "0Search Results" TAB selector TAB host TAB port CR LF

#ifndef SEARCH_ANSWER_MENU_H_
#define SEARCH_ANSWER_MENU_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gophertab {

// Records shown in the menu; the rest are counted.
inline constexpr int kShownRecords = 50;

class AnswerMenu {
 public:
  // The host and port of every line. Neither may hold TAB, CR or LF.
  AnswerMenu(std::string_view host, std::string_view port);

  // Starts the menu with the info line that names the search:
  // 'Search TABLE by FIELD for "WORDS"', the words split and joined as
  // Seekwell joins them, a long text cut (never inside a UTF-8 character)
  // and ended with "...".
  void NameSearch(std::string_view table, std::string_view field,
                  std::string_view words);
  // Ends that line with ": N records found" (": 1 record found", ": no
  // records found"). May come after AddResults.
  void CountFound(int64_t count);

  // Takes the next bytes of RESULTS.TXT. Its heading line is left out;
  // every other line becomes an info line, with TABs shown as blanks and
  // other control characters as '?', up to the end of the kShownRecords-th
  // record (a record ends at an empty line); later records are counted,
  // and the lines after the last of them (a closing line) are shown.
  void AddResults(std::string_view bytes);

  // Ends the menu: the count line when records were left out ("and N more
  // records in Search Results"), the closing lines, the "0" item "Search
  // Results" with result_selector (none when it is empty), and ".".
  // Returns the whole menu.
  std::string Finish(std::string_view result_selector);

  int64_t RecordCount() const { return shown_records_ + more_records_; }

 private:
  void TakeLine(std::string_view line);
  void AppendInfoLine(std::string_view text);

  std::string host_;
  std::string port_;
  std::string naming_;  // The text of the first line.
  std::string menu_;    // The lines after it.
  std::string partial_line_;
  bool heading_passed_ = false;
  int shown_records_ = 0;
  int64_t more_records_ = 0;
  // Past the shown records: the lines since the last record's end.
  std::vector<std::string> held_lines_;
};

// text as a menu line or a log line shows it: TABs as blanks, other control
// characters (0 to 31 and 127) as '?'.
std::string ShownText(std::string_view text);

// The answer to a refused or failed search: one type "3" line with the
// reason, then ".". reason is shown as AnswerMenu shows a line.
std::string RefusalAnswer(std::string_view reason);

}  // namespace gophertab

#endif  // SEARCH_ANSWER_MENU_H_
