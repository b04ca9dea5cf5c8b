#include "search/result_files.h"

#include <optional>

#include "common/leftovers.h"
#include "common/menu_line.h"
#include "common/platform/paths.h"

// RESULTS.PDX  = "0Search Results" TAB "0" dir "RESULTS.TXT" TAB host TAB port
//                CR LF
// RESULTS.TXT  = TAB TAB "The results of your last search" CR LF
//                { record block } [ closing line CR LF ]

namespace gophertab {

std::string ResultDirectory(ToolContext& context) {
  // An empty SEEKWELL_DIR is taken as not set.
  const std::optional<std::string> chosen =
      context.Env().Variable(std::string(kResultDirectoryVariable));
  if (chosen && !chosen->empty()) {
    std::string current;
    FileError current_err;
    if (!context.Files().CurrentDirectory(&current, &current_err)) {
      RuntimeFailure(context, "find", "the current directory",
                     current_err.text);
    }
    std::string directory = FullPath(current, *chosen);
    if (directory.back() != '/') directory += '/';
    return directory;
  }
  std::string path, err;
  if (!context.Env().ProgramPath(&path, &err)) {
    RuntimeFailure(context, "find", "the program file", err);
  }
  return DirectoryPart(path);
}

std::unique_ptr<FileLock> LockResultFiles(ToolContext& context,
                                          const std::string& result_directory) {
  const std::string path = result_directory + std::string(kResultsLockName);
  FileError err;
  std::unique_ptr<FileLock> lock = context.Files().LockExclusive(path, &err);
  if (!lock) RuntimeFailure(context, "lock", path, err.text);
  return lock;
}

std::string ResultsMenuLine(std::string_view result_directory,
                            std::string_view host, std::string_view port) {
  std::string selector = "0";
  selector += result_directory;
  selector += kResultsTextName;
  std::string line;
  AppendMenuLine({.item_type = '0',
                  .display_text = "Search Results",
                  .selector = selector,
                  .host = host,
                  .port = port},
                 &line);
  return line;
}

void CreateResultFiles(ToolContext& context,
                       const std::string& result_directory, TextFile& results) {
  const std::string menu_path =
      result_directory + std::string(kResultsMenuName);
  const std::string text_path =
      result_directory + std::string(kResultsTextName);
  // What killed runs left half written under the files' hidden names.
  RemoveOldLeftovers(context.Files(), context.Env(), result_directory,
                     {UniqueFileShape(menu_path), UniqueFileShape(text_path)});
  std::optional<std::string> host = context.Env().Variable("MYIP");
  // A host with a control character would add fields or lines to the menu:
  // taken as not set.
  if (host && !FitsHost(*host)) host.reset();
  // A value that is not a port is not reported: the search goes on.
  const std::string port =
      PortFromEnvironment(context.Env()).value_or(std::string(kDefaultPort));
  const std::string menu_line =
      ResultsMenuLine(result_directory, host.value_or(""), port);
  // The menu changes only with the directory, MYIP and MYPORT, so most
  // searches leave it as it is.
  ReplaceServedFileUnlessUnchanged(context, menu_path, menu_line);

  results.Assign(text_path);
  // Every search writes it again.
  results.CreateReplacing(TextFile::Replacement::kDisposable);
  results.SetMode(kServedFileMode);
  results.Write(kResultsHeading);
  context.Con().WriteLine("");
}

void WriteResultsLine(TextFile& results, std::string_view line) {
  std::string text(line);
  text += "\r\n";
  results.Write(text);
}

}  // namespace gophertab
