// A menu file is a sequence of menu lines and nothing else:
//
//   menu-line    = "0" display-text TAB selector TAB host TAB "70" CR LF
//   display-text = kilobytes "KB " headline   ; kilobytes right-aligned in 5
//   selector     = "0" full-path
//
// No field holds TAB, CR or LF.

#include "menubuilder/menu_file.h"

#include <algorithm>

#include "common/paths.h"
#include "common/text_file.h"
#include "common/text_routines.h"
#include "common/tool_runtime.h"
#include "menubuilder/headline.h"
#include "menubuilder/path_progress.h"

namespace gophertab {

namespace {

constexpr int kKilobyteColumns = 5;

// A file found for the menu.
struct MenuMatch {
  std::string path;           // As opened, relative to the current directory.
  std::string full_path;      // Shown on the console and put into the selector.
  bool is_menu_file = false;  // The menu file being written.
};

bool IsListable(const DirectoryEntry& entry) {
  return entry.is_regular && !entry.hidden && !entry.system;
}

// The current directory as a search sees it once its menu file exists: the
// menu file takes the place of whatever non-directory held its name.
std::vector<DirectoryEntry> WithMenuFile(
    const std::vector<DirectoryEntry>& entries) {
  std::vector<DirectoryEntry> listing = entries;
  auto at =
      std::lower_bound(listing.begin(), listing.end(), kMenuFileName,
                       [](const DirectoryEntry& e, std::string_view name) {
                         return e.name < name;
                       });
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
                                   std::string_view directory,
                                   const std::vector<DirectoryEntry>& entries) {
  std::vector<MenuMatch> matches;
  std::vector<DirectoryEntry> current = WithMenuFile(entries);
  for (const std::string& pattern : request.patterns) {
    std::string search_directory = DirectoryPart(pattern);
    std::string name_pattern = NamePart(pattern);
    std::vector<DirectoryEntry> elsewhere;
    if (!search_directory.empty()) {
      std::string err;
      if (!context.Files().ListDirectory(search_directory, &elsewhere, &err)) {
        continue;  // A directory that cannot be searched matches nothing.
      }
    }
    const std::vector<DirectoryEntry>& listing =
        search_directory.empty() ? current : elsewhere;
    for (const DirectoryEntry& entry : listing) {
      if (!IsListable(entry) || !MatchesPattern(name_pattern, entry.name)) {
        continue;
      }
      MenuMatch match;
      match.path = search_directory + entry.name;
      match.full_path = search_directory.empty()
                            ? std::string(directory) + entry.name
                            : FullPath(directory, match.path);
      match.is_menu_file =
          search_directory.empty() && entry.name == kMenuFileName;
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

FileHead ReadFileHead(ToolContext& context, const std::string& path,
                      PathProgress& progress) {
  TextFile file(&context);
  file.Assign(path);
  if (!file.TryOpenForReading()) {
    progress.WriteMessageLine("reset err, file:" + path);
    // Fails again, now as the runtime failure with the system's reason.
    file.OpenForReading();
  }
  FileHead head;
  head.size = file.Size();
  char buffer[kMaxTextLength + 1];
  for (;;) {
    size_t got = file.Read(buffer, sizeof buffer);
    if (got == 0 || AppendFirstLineChars({buffer, got}, &head.first_line)) {
      break;
    }
  }
  file.Close();
  return head;
}

void RemoveEarlierMenu(ToolContext& context,
                       const std::vector<DirectoryEntry>& entries) {
  bool earlier_menu =
      std::any_of(entries.begin(), entries.end(), [](const DirectoryEntry& e) {
        return e.name == kMenuFileName && !e.is_directory;
      });
  if (!earlier_menu) return;
  TextFile menu(&context);
  menu.Assign(kMenuFileName);
  menu.Remove();
}

void ReportUnlisted(const MenuMatch& match, PathProgress& progress) {
  progress.WriteMessageLine("not listed, TAB, CR or LF in path: " +
                            match.full_path);
}

}  // namespace

std::string MenuLine(std::string_view display_text, std::string_view path,
                     std::string_view host) {
  std::string line;
  line.reserve(display_text.size() + path.size() + host.size() + 10);
  line += '0';
  line += display_text;
  line += "\t0";
  line += path;
  line += '\t';
  line += host;
  line += "\t70\r\n";
  return line;
}

std::string DisplayText(int64_t size_bytes, std::string_view headline) {
  // 64-bit, so that files of 2 GiB and more still show their true size.
  int64_t kilobytes = (size_bytes + 1023) / 1024;
  std::string text = RightAligned(kilobytes, kKilobyteColumns);
  text += "KB ";
  text += headline;
  return text;
}

bool FitsMenuLine(std::string_view text) {
  return text.find_first_of("\t\r\n") == std::string_view::npos;
}

void WriteDirectoryMenu(ToolContext& context, const MenuRequest& request,
                        std::string_view directory,
                        const std::vector<DirectoryEntry>& entries,
                        PathProgress& progress) {
  std::vector<MenuMatch> matches =
      FindMatches(context, request, directory, entries);
  bool any_line =
      std::any_of(matches.begin(), matches.end(),
                  [](const MenuMatch& m) { return FitsMenuLine(m.full_path); });
  if (!any_line) {
    for (const MenuMatch& match : matches) ReportUnlisted(match, progress);
    RemoveEarlierMenu(context, entries);
    return;
  }

  TextFile menu(&context);
  menu.Assign(kMenuFileName);
  menu.CreateReplacing();
  int64_t menu_size = 0;
  std::string menu_first_line;
  for (const MenuMatch& match : matches) {
    StopIfSignalled(context);
    if (!FitsMenuLine(match.full_path)) {
      ReportUnlisted(match, progress);
      continue;
    }
    progress.Show(match.full_path);
    FileHead head;
    if (match.is_menu_file) {
      head.size = menu_size;
      head.first_line = menu_first_line;
    } else {
      head = ReadFileHead(context, match.path, progress);
    }
    std::string line =
        MenuLine(DisplayText(head.size, MakeHeadline(head.first_line)),
                 match.full_path, request.host_address);
    menu.Write(line);
    if (menu_size == 0) {
      // Complete at the line's CR.
      AppendFirstLineChars(line, &menu_first_line);
    }
    menu_size += static_cast<int64_t>(line.size());
  }
  menu.Close();
}

}  // namespace gophertab
