// menumill, the Gopher menu builder: walks a directory tree and writes into
// every directory a menu file of the files that match the given patterns.

#ifndef MENUBUILDER_MENUMILL_H_
#define MENUBUILDER_MENUMILL_H_

namespace gophertab {

class ToolContext;

// The tool, run by RunTool. Arguments: the start directory, then the
// patterns. Writes the banner; stops with exit code 1 and "You must set
// MYIP in environment" when MYIP is unset or empty; without arguments
// writes the usage line; else walks the start directory (WalkDirectory;
// a relative one is taken from the current directory) and makes the
// current directory current again. Ends with an empty line, which leaves
// the last file path standing on its line.
void RunMenumill(ToolContext& context);

}  // namespace gophertab

#endif  // MENUBUILDER_MENUMILL_H_
