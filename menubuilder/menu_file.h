// The Gopher menu file of one directory, 00GOPHER.GOP: one menu line for
// each file of the directory that matches one of menumill's patterns, with
// its size, its headline and its full path as the selector.

#ifndef MENUBUILDER_MENU_FILE_H_
#define MENUBUILDER_MENU_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/file_system.h"

namespace gophertab {

class PathProgress;
class ToolContext;

inline constexpr std::string_view kMenuFileName = "00GOPHER.GOP";

// Appends one line of a menu file to *menu: item type "0", display_text,
// TAB, the selector ("0" and path), TAB, host, TAB, "70", CR LF; nothing
// quoted or escaped.
// REQUIRES: display_text and path hold no TAB, CR or LF (FitsMenuLine).
void AppendMenuLine(std::string_view display_text, std::string_view path,
                    std::string_view host, std::string* menu);

// The display text of a file's entry: its size in kilobytes, (bytes + 1023)
// / 1024, right-aligned in 5 columns and never cut, then "KB " and the
// headline. 0 bytes give 0, 1 to 1024 give 1, 1025 give 2.
std::string DisplayText(int64_t size_bytes, std::string_view headline);

// False when text holds a TAB, CR or LF, which would break a menu line.
bool FitsMenuLine(std::string_view text);

// What every directory's menu is made of.
struct MenuRequest {
  std::string host_address;           // HostAddress: MYIP, unchanged.
  std::vector<std::string> patterns;  // Arguments 2 to n, in order.
};

// Writes the menu file of the current directory. directory is its full
// path, ending in '/'; entries is its listing (FileSystem::ListDirectory).
//
// For each pattern in order, the regular files that are neither hidden nor
// system entries and whose names match (MatchesPattern) get a line each, in
// the order of the listing; a file matching two patterns gets two. A
// pattern with a directory part searches that directory, relative to the
// current one. The menu file counts as one of the directory's files: its
// own line shows the menu as written up to that line (its size and first
// line so far). A file whose full path holds TAB, CR or LF is passed over
// with a console line saying so. Every file listed has its full path shown
// on the progress row first.
//
// The menu is written under a temporary name and renamed into place when
// complete, so a failure leaves the earlier menu file as it was; an earlier
// menu that holds exactly the new one is left untouched. When no line is
// written, no menu file is left (an earlier one is removed).
//
// A file that cannot be opened writes "reset err, file:" and its name, and
// is a runtime failure, as is every other failed file operation. A pattern
// directory that cannot be searched matches nothing.
void WriteDirectoryMenu(ToolContext& context, const MenuRequest& request,
                        std::string_view directory,
                        const std::vector<DirectoryEntry>& entries,
                        PathProgress& progress);

}  // namespace gophertab

#endif  // MENUBUILDER_MENU_FILE_H_
