// menumill, the Gopher menu builder: walks a directory tree and writes into
// every directory a menu file of the files that match the given patterns.

#ifndef MENUBUILDER_MENUMILL_H_
#define MENUBUILDER_MENUMILL_H_

#include <string>
#include <string_view>

namespace gophertab {

class ToolContext;

// menumill's command line after its name, as its help, its manual page and
// the README show it.
inline constexpr std::string_view kMenumillArguments =
    "[-d] [-t] [-a file] [--] startdir [pattern...]";

// The exit code of every refusal: MYIP or MYPORT, an option, an -a file, a
// directory that cannot be entered.
inline constexpr int kMenumillRefused = 1;

// The text of menumill --help (HelpText): kMenumillArguments, the options with
// the table of item types (kItemTypeTable), the environment and the exit codes.
std::string MenumillHelp();

// The tool, run by RunTool. Arguments: the options -d (directory lines),
// -t (item types by extension) and -a FILE (menu lines that end the start
// directory's menu, read before the walk: a file that cannot be read or
// holds a line that is no menu line stops the tool with exit code 1 and a
// line saying so), which may be grouped (-dt, -da FILE) and end at "--" or
// at the first argument that is not one; then the start directory, then
// the patterns. Writes the banner; stops with exit code 1 and "You
// must set MYIP in environment" when MYIP is unset or empty, and with exit
// code 1 and a line naming it when MYIP holds a control character or MYPORT is
// set to anything but a port from 1 to 65535 (unset, the port is 70); an
// unknown option, or -a without a file, writes a line saying so and the usage
// line and stops with exit code 1; without a start directory writes the usage
// line; else walks the start directory (WalkDirectory; a relative one is taken
// from the current directory) and makes the current directory current again.
// Ends with an empty line, which leaves the last file path standing on its
// line.
void RunMenumill(ToolContext& context);
// The same, with the work on the directories spread over workers threads
// (DirectoryWorkers); console lines, menus and exit codes are the same.
void RunMenumillWithWorkers(ToolContext& context, int workers);

}  // namespace gophertab

#endif  // MENUBUILDER_MENUMILL_H_
