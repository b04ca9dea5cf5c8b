#include "menubuilder/directory_walk.h"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/leftovers.h"
#include "common/tool_runtime.h"
#include "menubuilder/directory_workers.h"
#include "menubuilder/menumill.h"
#include "menubuilder/path_progress.h"

namespace gophertab {

namespace {

constexpr int kInvalidDirectoryExitCode = kMenumillRefused;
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
  std::string name;        // As entered from the parent.
  std::string file_lines;  // Once the work on it is replayed.
  std::optional<DirectoryEntry> earlier_menu;
  std::vector<std::string> subdirectories_with_menus;
  bool done = false;  // Its menu is handed out.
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
        full_path_(std::move(full_path)),
        workers_(context, progress, request.workers) {}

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
        if (!level.done) Finish();
        if (levels_.size() > 1) {
          Leave();
        } else {
          levels_.pop_back();
        }
      }
    }
    workers_.ReplayAll();
  }

 private:
  // A safe point of the walk. The directories handed out before it are
  // replayed before a stop, so that the tool stops as if it had done their
  // work itself: at the first of them that met the stop, else here.
  void SafePoint() {
    if (workers_.Parallel() && context_.Env().PendingStopSignal() != 0) {
      workers_.ReplayAll();
    }
    StopIfSignalled(context_);
  }

  // A line of the walk itself comes after the lines of the work before it.
  void WriteMessageLine(const std::string& line) {
    workers_.ReplayAll();
    progress_.WriteMessageLine(line);
  }

  [[noreturn]] void Fail(std::string_view operation, const std::string& name,
                         const std::string& reason) {
    workers_.ReplayAll();
    RuntimeFailure(context_, operation, name, reason);
  }

  [[noreturn]] void StopAsInvalid() {
    workers_.ReplayAll();
    progress_.WriteMessageLine("invalid Directory: " +
                               walk_path_.substr(0, walk_path_.size() - 1));
    StopTool(kInvalidDirectoryExitCode);
  }

  // Opens the subdirectory name of the level in work and checks it on its
  // handle; null when it is passed over. A directory that cannot be opened
  // for another reason cannot be entered.
  std::unique_ptr<DirectoryHandle> OpenSubdirectory(Level& level,
                                                    const std::string& name) {
    SafePoint();
    FileError err;
    std::unique_ptr<DirectoryHandle> sub =
        level.handle->OpenSubdirectory(name, &err);
    if (!sub) {
      if (err.text != kNotDirectoryReason) StopAsInvalid();
      WriteMessageLine("not walked, no longer a directory: " +
                       DirectoryName(full_path_));
      return nullptr;
    }
    // Read-only since it was listed: passed over as the listing would.
    if (!sub->OwnerMayWrite()) return nullptr;
    if (!sub->EveryoneMayEnter()) {
      WriteMessageLine("not walked, not open to everyone: " +
                       DirectoryName(full_path_));
      return nullptr;
    }
    return sub;
  }

  // Makes the directory of handle (named change_to by its parent) current,
  // takes its subdirectories as the next level and hands out the work on
  // its menu: the whole menu, or under -d, where a directory with
  // subdirectories has its menu written when they are done, its file
  // lines.
  void Enter(std::unique_ptr<DirectoryHandle> handle,
             const std::string& change_to) {
    SafePoint();
    FileError err;
    if (!handle->MakeCurrent(&err)) StopAsInvalid();
    std::vector<DirectoryEntry> entries;
    if (!context_.Files().ListDirectory(".", &entries, &err)) {
      Fail("list directory", DirectoryName(full_path_), err.text);
    }
    // The menus that killed runs never put into place, a day old.
    RemoveOldLeftovers(context_.Files(), context_.Env(), "", entries,
                       {UniqueFileShape(std::string(kMenuFileName))});
    const size_t at = levels_.size();
    {
      Level level;
      for (const DirectoryEntry& entry : entries) {
        if (IsWalked(entry)) level.subdirectories.push_back(entry.name);
      }
      level.walk_path_length = walk_path_.size();
      level.full_path_length = full_path_.size();
      level.identity = handle->Identity();
      level.handle = std::move(handle);
      level.name = change_to;
      if (const DirectoryEntry* earlier = MenuFileEntry(entries)) {
        level.earlier_menu = *earlier;
      }
      levels_.push_back(std::move(level));
    }
    Level& level = levels_.back();
    std::unique_ptr<DirectoryHandle> work_directory = WorkDirectory();
    const std::string directory = full_path_;
    if (request_.directory_entries && !level.subdirectories.empty()) {
      auto lines = std::make_shared<std::string>();
      workers_.Submit(
          std::move(work_directory), DirectoryName(directory),
          [this, directory, lines, entries = std::move(entries)](
              ToolContext& context, ProgressSink& progress) {
            *lines = DirectoryMenuLines(context, request_, directory, entries,
                                        progress);
          },
          [this, at, lines] { levels_[at].file_lines = std::move(*lines); });
    } else {
      level.done = true;
      auto published = std::make_shared<bool>(false);
      const bool is_start = at == 0;
      workers_.Submit(
          std::move(work_directory), DirectoryName(directory),
          [this, directory, is_start, published, entries = std::move(entries)](
              ToolContext& context, ProgressSink& progress) {
            std::string menu = DirectoryMenuLines(context, request_, directory,
                                                  entries, progress);
            if (request_.directory_entries) StopIfSignalled(context);
            if (is_start) menu += request_.appended_lines;
            *published =
                PublishDirectoryMenu(context, menu, MenuFileEntry(entries));
          },
          [this, at, name = level.name, published] {
            Published(at, name, *published);
          });
    }
    if (levels_.size() > kHeldHandles) {
      levels_[levels_.size() - 1 - kHeldHandles].handle.reset();
    }
  }

  // The handle for the work on the current directory: the walk may let go
  // of the level's own before the work is done. None when the work runs at
  // once.
  std::unique_ptr<DirectoryHandle> WorkDirectory() {
    if (!workers_.Parallel()) return nullptr;
    FileError err;
    std::unique_ptr<DirectoryHandle> handle =
        context_.Files().OpenDirectory(".", &err);
    if (!handle) Fail("open directory", DirectoryName(full_path_), err.text);
    return handle;
  }

  // Under -d, notes that the menu of the level at, entered from its parent
  // as name, was written, for the parent's line of it. The parent is still
  // in the walk: its own menu waits for this.
  void Published(size_t at, const std::string& name, bool published) {
    if (request_.directory_entries && published && at > 0) {
      levels_[at - 1].subdirectories_with_menus.push_back(name);
    }
  }

  // Under -d, hands out the writing of the menu of the level done, which is
  // the current directory, once the work on its subdirectories is
  // replayed: its file lines, then a line for each subdirectory that got a
  // menu, then, for the start directory, the appended lines.
  void Finish() {
    workers_.ReplayAll();
    SafePoint();
    const size_t at = levels_.size() - 1;
    Level& level = levels_.back();
    full_path_.resize(level.full_path_length);
    auto menu = std::make_shared<std::string>(std::move(level.file_lines));
    for (const std::string& name : level.subdirectories_with_menus) {
      AppendDirectoryLine(request_, full_path_, name, menu.get());
    }
    if (at == 0) *menu += request_.appended_lines;
    auto published = std::make_shared<bool>(false);
    workers_.Submit(
        WorkDirectory(), DirectoryName(full_path_),
        [menu, published, earlier = level.earlier_menu](ToolContext& context,
                                                        ProgressSink&) {
          *published = PublishDirectoryMenu(context, *menu,
                                            earlier ? &*earlier : nullptr);
        },
        [this, at, name = level.name, published] {
          Published(at, name, *published);
        });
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
      Fail("change directory to", DirectoryName(full_path_), err.text);
    }
  }

  ToolContext& context_;
  const MenuRequest& request_;
  PathProgress& progress_;
  std::string walk_path_;
  std::string full_path_;
  std::vector<Level> levels_;
  // Last, so that work still running is waited for before the rest goes.
  DirectoryWorkers workers_;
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
