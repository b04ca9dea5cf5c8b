// The Gopher menu file of one directory, 00GOPHER.GOP: one menu line for
// each file of the directory that matches one of menumill's patterns, with
// its size, its headline and its full path as the selector; under -d then
// one line for each subdirectory that has a menu of its own.

#ifndef MENUBUILDER_MENU_FILE_H_
#define MENUBUILDER_MENU_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/file_system.h"

namespace gophertab {

class ProgressSink;
class ToolContext;

inline constexpr std::string_view kMenuFileName = "00GOPHER.GOP";

// The display text of a file's entry: its size in kilobytes, (bytes + 1023)
// / 1024, right-aligned in 5 columns and never cut, then "KB " and the
// headline. 0 bytes give 0, 1 to 1024 give 1, 1025 give 2.
std::string DisplayText(int64_t size_bytes, std::string_view headline);

// False when text holds a TAB, CR or LF, which would break a menu line.
bool FitsMenuLine(std::string_view text);

// What every directory's menu is made of.
struct MenuRequest {
  std::string host_address;           // HostAddress: MYIP, unchanged.
  std::string port;                   // MYPORT, or "70".
  std::vector<std::string> patterns;  // The patterns, in order.
  // -t: each file line's item type by the file's extension (item_type.h),
  // and a line of a type other than "0" titled with the file's name.
  // Otherwise every file line is type "0" titled with its headline.
  bool item_types = false;
  // -d: a line for each subdirectory that has a menu (AppendDirectoryLine).
  bool directory_entries = false;
  // -a: menu lines, each ended by CR LF, that end the start directory's
  // menu, after the lines that menumill makes (appended_lines.h).
  std::string appended_lines;
  // The directory workers (DirectoryWorkers): 1 does the work on every
  // directory in the walking thread.
  int workers = 1;
};

// The file lines of the current directory's menu. directory is its full
// path, ending in '/'; entries is its listing (FileSystem::ListDirectory).
//
// For each pattern in order, the regular files that are neither hidden nor
// system entries and whose names match (MatchesPattern) get a line each, in
// the order of the listing; a file matching two patterns gets two. A
// pattern with a directory part searches that directory, relative to the
// current one. The menu file counts as one of the directory's files: its
// own line shows the menu as made up to that line (its size and first line
// so far). A file whose full path holds TAB, CR or LF is passed over with a
// console line saying so, and so is an entry that is neither a regular file
// nor a directory (a FIFO, a socket, a device, a link to one of them, to a
// directory or to nothing), and a file that a Gopher server does not serve
// (FileSystem::OpenForPublishing). Every file listed has its full path
// shown on the progress row first.
//
// A file that cannot be opened writes "reset err, file:" and its name and
// is opened again, with the same checks; a second failure is a runtime
// failure. Every open is checked: a file refused at either is passed over. A
// pattern directory that cannot be searched matches nothing.
std::string DirectoryMenuLines(ToolContext& context, const MenuRequest& request,
                               std::string_view directory,
                               const std::vector<DirectoryEntry>& entries,
                               ProgressSink& progress);

// Appends the line of a subdirectory to *menu: type "1", the name and "/",
// TAB, "1" and the subdirectory's full path (directory, name, "/"), TAB,
// host, TAB, port, CR LF. A path that holds TAB, CR or LF gives no line.
void AppendDirectoryLine(const MenuRequest& request, std::string_view directory,
                         std::string_view name, std::string* menu);

// The entry of a listing that holds the menu file's name, or null.
const DirectoryEntry* MenuFileEntry(const std::vector<DirectoryEntry>& entries);

// Makes menu the current directory's menu file, mode 0644 whatever the
// umask; earlier is what held the menu file's name when the directory was
// listed (MenuFileEntry), or null. The menu is written under a temporary
// name and renamed into place when complete, so a failure leaves the
// earlier menu file as it was; an earlier menu that holds exactly the new
// one keeps its date and only gets mode 0644. An empty menu leaves no menu
// file (an earlier one is removed). Returns true when a menu file is left.
// Every failed file operation is a runtime failure.
bool PublishDirectoryMenu(ToolContext& context, std::string_view menu,
                          const DirectoryEntry* earlier);

}  // namespace gophertab

#endif  // MENUBUILDER_MENU_FILE_H_
