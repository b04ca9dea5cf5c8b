#include "menubuilder/directory_walk.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/leftovers.h"
#include "common/tool_runtime.h"
#include "menubuilder/path_progress.h"

namespace gophertab {

namespace {

constexpr int kInvalidDirectoryExitCode = 1;
// The levels nearest the directory in work whose handles are held; the
// handles of those further up are closed and reopened on the way back.
constexpr size_t kHeldHandles = 256;

// A directory on the way down from the start directory.
struct Level {
  std::unique_ptr<DirectoryHandle> handle;  // Null once let go.
  DirectoryIdentity identity;
  std::vector<std::string> subdirectories;  // Still to be walked, in order.
  size_t next = 0;
  // The lengths of the walk path and full path of this directory.
  size_t walk_path_length = 0;
  size_t full_path_length = 0;
  // Under -d the menu is written when the level is done: its file lines,
  // made on entry, and the names of its subdirectories that got a menu.
  std::string name;  // As entered from the parent.
  std::string file_lines;
  std::optional<DirectoryEntry> earlier_menu;
  std::vector<std::string> subdirectories_with_menus;
};

// The directory in work for a message: its full path without the final
// '/', unless it is the root.
std::string DirectoryName(const std::string& full_path) {
  if (full_path.size() <= 1) return full_path;
  return full_path.substr(0, full_path.size() - 1);
}

bool IsWalked(const DirectoryEntry& entry) {
  return entry.is_directory && !entry.hidden && !entry.read_only &&
         !entry.system;
}

// Walks iteratively, so that no depth can exhaust the stack. walk_path and
// full_path name the directory in work, both ending in '/'.
class Walk {
 public:
  Walk(ToolContext& context, const MenuRequest& request, PathProgress& progress,
       std::string walk_path, std::string full_path)
      : context_(context),
        request_(request),
        progress_(progress),
        walk_path_(std::move(walk_path)),
        full_path_(std::move(full_path)) {}

  void Run(const std::string& start) {
    FileError err;
    std::unique_ptr<DirectoryHandle> handle;
    if (!start.empty()) handle = context_.Files().OpenDirectory(start, &err);
    if (!handle) StopAsInvalid();
    Enter(std::move(handle), start);
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.next < level.subdirectories.size()) {
        std::string name = level.subdirectories[level.next++];
        walk_path_.resize(level.walk_path_length);
        walk_path_ += name + "/";
        full_path_.resize(level.full_path_length);
        full_path_ += name + "/";
        std::unique_ptr<DirectoryHandle> sub = OpenSubdirectory(level, name);
        if (sub) Enter(std::move(sub), name);
      } else {
        if (request_.directory_entries) Finish();
        if (levels_.size() > 1) {
          Leave();
        } else {
          levels_.pop_back();
        }
      }
    }
  }

 private:
  [[noreturn]] void StopAsInvalid() {
    progress_.WriteMessageLine("invalid Directory: " +
                               walk_path_.substr(0, walk_path_.size() - 1));
    StopTool(kInvalidDirectoryExitCode);
  }

  // Opens the subdirectory name of the level in work and checks it on its
  // handle; null when it is passed over. A directory that cannot be opened
  // for another reason cannot be entered.
  std::unique_ptr<DirectoryHandle> OpenSubdirectory(Level& level,
                                                    const std::string& name) {
    StopIfSignalled(context_);
    FileError err;
    std::unique_ptr<DirectoryHandle> sub =
        level.handle->OpenSubdirectory(name, &err);
    if (!sub) {
      if (err.text != kNotDirectoryReason) StopAsInvalid();
      progress_.WriteMessageLine("not walked, no longer a directory: " +
                                 DirectoryName(full_path_));
      return nullptr;
    }
    // Read-only since it was listed: passed over as the listing would.
    if (!sub->OwnerMayWrite()) return nullptr;
    if (!sub->EveryoneMayEnter()) {
      progress_.WriteMessageLine("not walked, not open to everyone: " +
                                 DirectoryName(full_path_));
      return nullptr;
    }
    return sub;
  }

  // Makes the directory of handle (named change_to by its parent) current,
  // writes its menu, and takes its subdirectories as the next level.
  void Enter(std::unique_ptr<DirectoryHandle> handle,
             const std::string& change_to) {
    StopIfSignalled(context_);
    FileError err;
    if (!handle->MakeCurrent(&err)) StopAsInvalid();
    std::vector<DirectoryEntry> entries;
    if (!context_.Files().ListDirectory(".", &entries, &err)) {
      RuntimeFailure(context_, "list directory", DirectoryName(full_path_),
                     err.text);
    }
    // The menus that killed runs never put into place, a day old.
    RemoveOldLeftovers(context_.Files(), context_.Env(), "", entries,
                       {UniqueFileShape(std::string(kMenuFileName))});
    Level level;
    if (request_.directory_entries) {
      level.name = change_to;
      level.file_lines = DirectoryMenuLines(context_, request_, full_path_,
                                            entries, progress_);
      if (const DirectoryEntry* earlier = MenuFileEntry(entries)) {
        level.earlier_menu = *earlier;
      }
    } else {
      std::string menu = DirectoryMenuLines(context_, request_, full_path_,
                                            entries, progress_);
      if (levels_.empty()) menu += request_.appended_lines;
      PublishDirectoryMenu(context_, menu, MenuFileEntry(entries));
    }
    for (DirectoryEntry& entry : entries) {
      if (IsWalked(entry))
        level.subdirectories.push_back(std::move(entry.name));
    }
    level.walk_path_length = walk_path_.size();
    level.full_path_length = full_path_.size();
    level.identity = handle->Identity();
    level.handle = std::move(handle);
    levels_.push_back(std::move(level));
    if (levels_.size() > kHeldHandles) {
      levels_[levels_.size() - 1 - kHeldHandles].handle.reset();
    }
  }

  // Writes the menu of the level done, which is the current directory: its
  // file lines, then a line for each subdirectory that got a menu, then,
  // for the start directory, the appended lines.
  void Finish() {
    StopIfSignalled(context_);
    Level& level = levels_.back();
    full_path_.resize(level.full_path_length);
    std::string menu = std::move(level.file_lines);
    for (const std::string& name : level.subdirectories_with_menus) {
      AppendDirectoryLine(request_, full_path_, name, &menu);
    }
    if (levels_.size() == 1) menu += request_.appended_lines;
    const DirectoryEntry* earlier =
        level.earlier_menu ? &*level.earlier_menu : nullptr;
    if (PublishDirectoryMenu(context_, menu, earlier) && levels_.size() > 1) {
      levels_[levels_.size() - 2].subdirectories_with_menus.push_back(
          level.name);
    }
  }

  // Goes back up from the level done to its parent, through the parent's
  // handle; one let go is reopened as ".." of the level done and must be
  // the directory it was.
  void Leave() {
    Level& parent = levels_[levels_.size() - 2];
    FileError err;
    if (!parent.handle) {
      parent.handle = levels_.back().handle->OpenParent(&err);
      if (parent.handle && parent.handle->Identity() != parent.identity) {
        parent.handle.reset();
        err = {FileErrorKind::kOther, "moved during the walk"};
      }
    }
    levels_.pop_back();
    if (!parent.handle || !parent.handle->MakeCurrent(&err)) {
      full_path_.resize(parent.full_path_length);
      RuntimeFailure(context_, "change directory to", DirectoryName(full_path_),
                     err.text);
    }
  }

  ToolContext& context_;
  const MenuRequest& request_;
  PathProgress& progress_;
  std::string walk_path_;
  std::string full_path_;
  std::vector<Level> levels_;
};

}  // namespace

void WalkDirectory(ToolContext& context, const MenuRequest& request,
                   const std::string& walk_path, const std::string& full_path,
                   PathProgress& progress) {
  std::string directory = full_path;
  if (directory.empty() || directory.back() != '/') directory += '/';
  Walk walk(context, request, progress, walk_path, directory);
  walk.Run(full_path);
}

}  // namespace gophertab
