#include "menubuilder/directory_walk.h"

#include <optional>
#include <utility>
#include <vector>

#include "common/tool_runtime.h"
#include "menubuilder/path_progress.h"

namespace gophertab {

namespace {

constexpr int kInvalidDirectoryExitCode = 1;

// A directory on the way down from the start directory.
struct Level {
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
  if (full_path.size() <= 1) return ConsoleText(full_path);
  return ConsoleText(
      std::string_view(full_path).substr(0, full_path.size() - 1));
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
    Enter(start);
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.next < level.subdirectories.size()) {
        std::string name = level.subdirectories[level.next++];
        walk_path_.resize(level.walk_path_length);
        walk_path_ += name + "/";
        full_path_.resize(level.full_path_length);
        full_path_ += name + "/";
        Enter(name);
      } else {
        if (request_.directory_entries) Finish();
        levels_.pop_back();
        if (!levels_.empty()) Leave();
      }
    }
  }

 private:
  // Makes the directory named by change_to current, writes its menu, and
  // takes its subdirectories as the next level.
  void Enter(const std::string& change_to) {
    StopIfSignalled(context_);
    std::string err;
    if (change_to.empty() ||
        !context_.Files().ChangeDirectory(change_to, &err)) {
      progress_.WriteMessageLine("invalid Directory: " +
                                 walk_path_.substr(0, walk_path_.size() - 1));
      StopTool(kInvalidDirectoryExitCode);
    }
    std::vector<DirectoryEntry> entries;
    if (!context_.Files().ListDirectory(".", &entries, &err)) {
      RuntimeFailure(context_, "list directory", DirectoryName(full_path_),
                     err);
    }
    Level level;
    if (request_.directory_entries) {
      level.name = change_to;
      level.file_lines = DirectoryMenuLines(context_, request_, full_path_,
                                            entries, progress_);
      if (const DirectoryEntry* earlier = MenuFileEntry(entries)) {
        level.earlier_menu = *earlier;
      }
    } else {
      WriteDirectoryMenu(context_, request_, full_path_, entries, progress_);
    }
    for (DirectoryEntry& entry : entries) {
      if (IsWalked(entry))
        level.subdirectories.push_back(std::move(entry.name));
    }
    level.walk_path_length = walk_path_.size();
    level.full_path_length = full_path_.size();
    levels_.push_back(std::move(level));
  }

  // Writes the menu of the level done, which is the current directory: its
  // file lines, then a line for each subdirectory that got a menu.
  void Finish() {
    StopIfSignalled(context_);
    Level& level = levels_.back();
    full_path_.resize(level.full_path_length);
    std::string menu = std::move(level.file_lines);
    for (const std::string& name : level.subdirectories_with_menus) {
      AppendDirectoryLine(request_, full_path_, name, &menu);
    }
    const DirectoryEntry* earlier =
        level.earlier_menu ? &*level.earlier_menu : nullptr;
    if (PublishDirectoryMenu(context_, menu, earlier) && levels_.size() > 1) {
      levels_[levels_.size() - 2].subdirectories_with_menus.push_back(
          level.name);
    }
  }

  // Goes back up to the parent of the directory just walked.
  void Leave() {
    std::string err;
    if (!context_.Files().ChangeDirectory("..", &err)) {
      full_path_.resize(levels_.back().full_path_length);
      RuntimeFailure(context_, "change directory to", DirectoryName(full_path_),
                     err);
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
