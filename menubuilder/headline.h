// The headline of a menu entry: the first line of a file, as read, and the
// title made from it. Pure functions, so that the rules can be tested (and
// fuzzed) without files.

#ifndef MENUBUILDER_HEADLINE_H_
#define MENUBUILDER_HEADLINE_H_

#include <string>
#include <string_view>

namespace gophertab {

// Shown for a first line that holds nothing but blanks and TABs.
inline constexpr std::string_view kNoHeadline = "[no headline]";

// Feeds the next bytes of a file to its first line, which *line collects.
// The line ends before the first CR (13), LF (10) or character 26, and
// holds at most 255 characters (kMaxTextLength). Returns true once the line
// is complete: no later bytes can change it, and the caller stops reading.
// At the end of the file the line is whatever was collected.
bool AppendFirstLineChars(std::string_view chunk, std::string* line);

// The title shown for a first line: every TAB turned into a blank, the
// leading blanks skipped, then cut to at most p + 60 characters, where p is
// the 1-based position of the first non-blank; every other control
// character (below 32, and 127) becomes '?'. So a line that begins with
// a non-blank gives at most 61 characters, and every skipped blank allows
// one more. A cut that would split a UTF-8 character moves back to its
// start (Utf8CutLength); a line that is not UTF-8 is cut at p + 60. Blanks
// at the end stay. Nothing left gives kNoHeadline.
std::string MakeHeadline(std::string_view line);

}  // namespace gophertab

#endif  // MENUBUILDER_HEADLINE_H_
