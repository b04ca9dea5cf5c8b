// menumill -a FILE: the admin's own menu lines, such as the site's search
// items, that end the start directory's menu on every run, so that a rerun
// (the hourly timer's too) keeps them.

#ifndef MENUBUILDER_APPENDED_LINES_H_
#define MENUBUILDER_APPENDED_LINES_H_

#include <string>
#include <string_view>

namespace gophertab {

class ToolContext;

// The lines of text, each ended by LF or CR LF (the last one's end may be
// missing), as menu lines ended by CR LF into *lines. Each line must be a
// whole menu line: an item type (one visible ASCII character), a display
// text, TAB, a selector, TAB, a host that is not empty, TAB, a port from 1
// to 65535 (PortFromText), and no other control character. False, with
// *problem saying which line ("line N ...") and why, for any other line,
// an empty one too.
bool MenuLinesFromText(std::string_view text, std::string* lines,
                       std::string* problem);

// The menu lines of the file at path (MenuLinesFromText). A file that
// cannot be read, or that holds a line that is no menu line, writes a line
// naming it and stops the tool with exit code 1.
std::string ReadAppendedLines(ToolContext& context, const std::string& path);

}  // namespace gophertab

#endif  // MENUBUILDER_APPENDED_LINES_H_
