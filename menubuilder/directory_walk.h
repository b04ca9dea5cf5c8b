// The walk of menumill: a directory and every subdirectory below it, depth
// first, each getting its menu file (menu_file.h) before any of its
// subdirectories is entered.

#ifndef MENUBUILDER_DIRECTORY_WALK_H_
#define MENUBUILDER_DIRECTORY_WALK_H_

#include <string>

#include "menubuilder/menu_file.h"

namespace gophertab {

class PathProgress;
class ToolContext;

// Walks the directory full_path (a full path; empty names no directory and
// cannot be entered), named walk_path for the user: the start directory as
// typed, followed by '/'.
//
// Each directory is made current, loses the menus that killed runs left
// under their hidden names a day or more ago (RemoveOldLeftovers: regular
// files of the running user only), gets its menu (DirectoryMenuLines, then
// PublishDirectoryMenu; the start directory's ends with
// request.appended_lines), and then its subdirectories are walked in the
// order of its listing. Under -d
// (request.directory_entries) a directory's file lines are made when it is
// entered, and its menu is written when its subdirectories are done, with
// a line for each of them that got a menu (AppendDirectoryLine), in the
// order of the listing (by name). Only a real
// directory that is neither hidden (a name beginning with '.'), read-only
// nor a system entry is walked, so a symbolic link is never followed and a
// link cannot make the walk loop; and only one that everyone may enter (the
// server must reach the menu inside), else it is passed over with a console
// line; the start directory is the user's choice and exempt.
//
// Each subdirectory is opened through the handle of its parent, never
// following a link, and checked on that handle; it is entered, and left
// again, through handles, never by a path. A name swapped for a link or a
// file at any moment is passed over with a console line (or, once opened,
// is still the directory that was opened), so no swap leads the walk out of
// the tree or makes it write a menu outside it. Handles are held for the
// levels nearest the directory in work; a level further up is reopened as
// ".." of the one below and must be the directory it was, so the depth is
// limited neither by the length of a path nor by open descriptors.
//
// A directory that cannot be entered writes "invalid Directory: " and its
// walk path without the final '/' (a subdirectory's walk path is its
// parent's, its name and '/') and stops the tool with exit code 1, leaving
// the current directory where the walk stood. A directory that cannot be
// listed, or a parent that cannot be entered again (or is no longer the
// directory it was), is a runtime failure. On return the start directory
// is current.
//
// With request.workers of 2 or more the work on each directory's menu
// (its files read and checked, its menu compared or written) is handed to
// that many DirectoryWorkers, each in a current directory of its own,
// while this thread walks on; it writes their console lines and paths, and
// every line of its own, in the order above, and stops where one thread
// would have stopped. Under -d a directory with subdirectories has its
// menu written once their work is done.
void WalkDirectory(ToolContext& context, const MenuRequest& request,
                   const std::string& walk_path, const std::string& full_path,
                   PathProgress& progress);

}  // namespace gophertab

#endif  // MENUBUILDER_DIRECTORY_WALK_H_
