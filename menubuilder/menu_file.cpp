// A menu file is a sequence of menu lines and nothing else:
//
//   menu         = { file-line } { directory-line } { appended-line }
//                                 ; directory lines: -d; appended lines: -a,
//                                 ; the start directory's menu only
//   file-line    = type display-text TAB "0" full-path TAB host TAB port CR LF
//   display-text = kilobytes "KB " title  ; kilobytes right-aligned in 5
//   directory-line = "1" name "/" TAB "1" full-path "/" TAB host TAB port CR LF
//
// type is "0", or under -t the file's ItemTypeOf; title is the headline, or
// the file's name when type is not "0". No field holds TAB, CR or LF.

#include "menubuilder/menu_file.h"

#include <algorithm>

#include "common/menu_line.h"
#include "common/platform/paths.h"
#include "common/text_file.h"
#include "common/text_routines.h"
#include "common/tool_runtime.h"
#include "menubuilder/headline.h"
#include "menubuilder/item_type.h"
#include "menubuilder/path_progress.h"

namespace gophertab {

namespace {

constexpr int kKilobyteColumns = 5;

// A file found for the menu.
struct MenuMatch {
  std::string path;  // As opened, relative to the current directory.
  bool in_current_directory = true;  // path is a name in it.
  bool is_menu_file = false;         // The menu file being written.
  bool is_link = false;              // A symbolic link.
  // Not a regular file (DirectoryEntry::system): passed over with a line.
  bool not_regular = false;
};

// Sets *full_path (its buffer reused) to the path of a match that is shown
// on the console and put into the selector. directory ends in '/'.
void FullPathOf(const MenuMatch& match, std::string_view directory,
                std::string* full_path) {
  if (match.in_current_directory) {
    full_path->assign(directory);
    full_path->append(match.path);
  } else {
    *full_path = FullPath(directory, match.path);
  }
}

// A regular file, or an entry of another kind that is passed over with a
// line when a pattern names it (a directory never is: it is walked).
bool IsCandidate(const DirectoryEntry& entry) {
  return !entry.hidden && (entry.is_regular || entry.system);
}

// Orders entries by name against a name, for searching the sorted listing.
bool NameBefore(const DirectoryEntry& entry, std::string_view name) {
  return entry.name < name;
}

// The current directory as a search sees it once its menu file exists: the
// menu file takes the place of whatever non-directory held its name.
std::vector<DirectoryEntry> WithMenuFile(
    const std::vector<DirectoryEntry>& entries) {
  std::vector<DirectoryEntry> listing = entries;
  auto at = std::lower_bound(listing.begin(), listing.end(), kMenuFileName,
                             NameBefore);
  DirectoryEntry menu_file;
  menu_file.name = std::string(kMenuFileName);
  menu_file.is_regular = true;
  if (at == listing.end() || at->name != kMenuFileName) {
    listing.insert(at, menu_file);
  } else if (!at->is_directory) {
    *at = menu_file;
  }
  return listing;
}

std::vector<MenuMatch> FindMatches(ToolContext& context,
                                   const MenuRequest& request,
                                   const std::vector<DirectoryEntry>& entries) {
  std::vector<MenuMatch> matches;
  std::vector<DirectoryEntry> current = WithMenuFile(entries);
  for (const std::string& pattern : request.patterns) {
    std::string search_directory = DirectoryPart(pattern);
    std::string name_pattern = NamePart(pattern);
    std::vector<DirectoryEntry> elsewhere;
    if (!search_directory.empty()) {
      FileError err;
      if (!context.Files().ListDirectory(search_directory, &elsewhere, &err)) {
        continue;  // A directory that cannot be searched matches nothing.
      }
    }
    const std::vector<DirectoryEntry>& listing =
        search_directory.empty() ? current : elsewhere;
    for (const DirectoryEntry& entry : listing) {
      if (!IsCandidate(entry) || !MatchesPattern(name_pattern, entry.name)) {
        continue;
      }
      MenuMatch match;
      match.path = search_directory + entry.name;
      match.in_current_directory = search_directory.empty();
      match.is_menu_file =
          match.in_current_directory && entry.name == kMenuFileName;
      match.is_link = entry.is_link;
      match.not_regular = entry.system;
      matches.push_back(std::move(match));
    }
  }
  return matches;
}

// What a menu line shows of a file.
struct FileHead {
  int64_t size = 0;
  std::string first_line;  // AppendFirstLineChars.
};

void ReportUnlisted(std::string_view full_path, std::string_view reason,
                    ProgressSink& progress) {
  progress.WriteMessageLine("not listed, " + std::string(reason) + ": " +
                            std::string(full_path));
}

// Sets *head (the buffer of head->first_line is reused) and answers true,
// or answers false, with a console line, for a file that a Gopher server
// does not serve (OpenForPublishing): it is passed over.
bool ReadFileHead(ToolContext& context, const MenuMatch& match,
                  std::string_view full_path, ProgressSink& progress,
                  FileHead* head) {
  const std::string& path = match.path;
  TextFile file(&context);
  file.Assign(path);
  std::string refusal;
  if (!file.TryOpenForPublishing(match.is_link, &refusal) && refusal.empty()) {
    progress.WriteMessageLine("reset err, file:" + path);
    // Opened again with the same checks: what is found there now may be
    // another file. A second failure is the runtime failure, with the
    // system's reason.
    if (!file.TryOpenForPublishing(match.is_link, &refusal) &&
        refusal.empty()) {
      RuntimeFailure(context, "open", path, file.OpenError().text);
    }
  }
  if (!refusal.empty()) {
    ReportUnlisted(full_path, refusal, progress);
    return false;
  }
  head->size = file.Size();
  head->first_line.clear();
  char buffer[kMaxTextLength + 1];
  for (;;) {
    size_t got = file.Read(buffer, sizeof buffer);
    if (got == 0 || AppendFirstLineChars({buffer, got}, &head->first_line)) {
      break;
    }
  }
  file.Close();
  return true;
}

// A menu that another run removed meanwhile is no failure: either way the
// directory is left without one.
void RemoveEarlierMenu(ToolContext& context, const DirectoryEntry* earlier) {
  if (earlier == nullptr || earlier->is_directory) return;
  const std::string menu_name(kMenuFileName);
  FileError err;
  FileError gone;
  FileStamp stamp;
  if (!context.Files().RemoveFile(menu_name, &err) &&
      context.Files().StampOf(menu_name, &stamp, &gone)) {
    RuntimeFailure(context, "remove", menu_name, err.text);
  }
}

}  // namespace

const DirectoryEntry* MenuFileEntry(
    const std::vector<DirectoryEntry>& entries) {
  auto at = std::lower_bound(entries.begin(), entries.end(), kMenuFileName,
                             NameBefore);
  return at != entries.end() && at->name == kMenuFileName ? &*at : nullptr;
}

std::string DisplayText(int64_t size_bytes, std::string_view headline) {
  // 64-bit, so that files of 2 GiB and more still show their true size.
  int64_t kilobytes = (size_bytes + 1023) / 1024;
  std::string text;
  text.reserve(kKilobyteColumns + 3 + headline.size());
  AppendRightAligned(kilobytes, kKilobyteColumns, &text);
  text += "KB ";
  text += headline;
  return text;
}

bool FitsMenuLine(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    return c == '\t' || c == '\r' || c == '\n';
  });
}

std::string DirectoryMenuLines(ToolContext& context, const MenuRequest& request,
                               std::string_view directory,
                               const std::vector<DirectoryEntry>& entries,
                               ProgressSink& progress) {
  std::vector<MenuMatch> matches = FindMatches(context, request, entries);
  // Made whole in memory (about 100 bytes a file, as the listing itself),
  // so that an unchanged menu can be left as it is.
  std::string menu;
  std::string full_path;
  std::string selector;
  FileHead head;
  for (const MenuMatch& match : matches) {
    StopIfSignalled(context);
    FullPathOf(match, directory, &full_path);
    if (!FitsMenuLine(full_path)) {
      ReportUnlisted(full_path, "TAB, CR or LF in path", progress);
      continue;
    }
    if (match.not_regular) {
      ReportUnlisted(full_path, kNotRegularFileReason, progress);
      continue;
    }
    progress.Show(full_path);
    if (match.is_menu_file) {
      head.size = static_cast<int64_t>(menu.size());
      head.first_line.clear();
      AppendFirstLineChars(menu, &head.first_line);
    } else if (!ReadFileHead(context, match, full_path, progress, &head)) {
      continue;
    }
    const char item_type =
        request.item_types ? ItemTypeOf(NamePart(match.path)) : kTextItemType;
    const std::string display_text = DisplayText(
        head.size, item_type == kTextItemType ? MakeHeadline(head.first_line)
                                              : NamePart(match.path));
    selector.assign(1, '0');
    selector += full_path;
    AppendMenuLine({.item_type = item_type,
                    .display_text = display_text,
                    .selector = selector,
                    .host = request.host_address,
                    .port = request.port},
                   &menu);
  }
  return menu;
}

void AppendDirectoryLine(const MenuRequest& request, std::string_view directory,
                         std::string_view name, std::string* menu) {
  std::string selector = "1";
  selector += directory;
  selector += name;
  selector += '/';
  if (!FitsMenuLine(selector)) return;
  const std::string display_text = std::string(name) + "/";
  AppendMenuLine({.item_type = '1',
                  .display_text = display_text,
                  .selector = selector,
                  .host = request.host_address,
                  .port = request.port},
                 menu);
}

bool PublishDirectoryMenu(ToolContext& context, std::string_view menu,
                          const DirectoryEntry* earlier) {
  if (menu.empty()) {
    RemoveEarlierMenu(context, earlier);
    return false;
  }
  // A stop signal may have cut the last read short, and so its size.
  StopIfSignalled(context);
  // Only a regular file is opened to be compared: the open of a FIFO would
  // block.
  const std::string menu_name(kMenuFileName);
  if (earlier != nullptr && earlier->is_regular) {
    ReplaceServedFileUnlessUnchanged(context, menu_name, menu);
  } else {
    ReplaceServedFile(context, menu_name, menu);
  }
  return true;
}

}  // namespace gophertab
