#include "search/result_files.h"

#include <optional>

#include "common/platform/paths.h"

// RESULTS.PDX  = "0Search Results" TAB "0" dir "RESULTS.TXT" TAB host TAB "70"
//                CR LF
// RESULTS.TXT  = TAB TAB "The results of your last search" CR LF
//                { record block } [ closing line CR LF ]

namespace gophertab {

std::string ResultDirectory(ToolContext& context) {
  std::string path, err;
  if (!context.Env().ProgramPath(&path, &err)) {
    RuntimeFailure(context, "find", "the program file", err);
  }
  return DirectoryPart(path);
}

std::unique_ptr<FileLock> LockResultFiles(ToolContext& context,
                                          const std::string& result_directory) {
  const std::string path = result_directory + std::string(kResultsLockName);
  std::string err;
  std::unique_ptr<FileLock> lock = context.Files().LockExclusive(path, &err);
  if (!lock) RuntimeFailure(context, "lock", path, err);
  return lock;
}

std::string ResultsMenuLine(std::string_view result_directory,
                            std::string_view host) {
  std::string line = "0Search Results\t0";
  line += result_directory;
  line += kResultsTextName;
  line += '\t';
  line += host;
  line += "\t70\r\n";
  return line;
}

void CreateResultFiles(ToolContext& context,
                       const std::string& result_directory, TextFile& results) {
  const std::string menu_path =
      result_directory + std::string(kResultsMenuName);
  const std::optional<std::string> host = context.Env().Variable("MYIP");
  const std::string menu_line =
      ResultsMenuLine(result_directory, host.value_or(""));
  // The menu changes only with the directory and MYIP, so most searches
  // leave it as it is.
  ReplaceFileUnlessUnchanged(context, menu_path, menu_line);

  results.Assign(result_directory + std::string(kResultsTextName));
  results.CreateReplacing();
  results.Write("\t\tThe results of your last search\r\n");
  context.Con().WriteLine("");
}

void WriteResultsLine(TextFile& results, std::string_view line) {
  std::string text(line);
  text += "\r\n";
  results.Write(text);
}

}  // namespace gophertab
