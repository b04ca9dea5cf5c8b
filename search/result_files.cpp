#include "search/result_files.h"

#include <optional>

#include "common/paths.h"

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

namespace {

// True when the file can be read and holds exactly bytes. Any failure
// answers false: the caller then writes the file.
bool HoldsExactly(FileSystem& files, const std::string& path,
                  std::string_view bytes) {
  std::string err;
  std::unique_ptr<ReadableFile> file = files.OpenForReading(path, &err);
  if (!file) return false;
  std::string held(bytes.size() + 1, '\0');
  size_t length = 0, got = 0;
  do {
    if (!file->Read(held.data() + length, held.size() - length, &got, &err)) {
      return false;
    }
    length += got;
  } while (got > 0 && length < held.size());
  return file->Close(&err) && std::string_view(held.data(), length) == bytes;
}

}  // namespace

void CreateResultFiles(ToolContext& context,
                       const std::string& result_directory, TextFile& results) {
  const std::string menu_path =
      result_directory + std::string(kResultsMenuName);
  const std::optional<std::string> host = context.Env().Variable("MYIP");
  const std::string menu_line =
      ResultsMenuLine(result_directory, host.value_or(""));
  // The menu changes only with the directory and MYIP. A menu file that
  // already holds exactly its line is left as it is: replacing it would
  // cost every search a new file and a rename.
  if (!HoldsExactly(context.Files(), menu_path, menu_line)) {
    TextFile menu(&context);
    menu.Assign(menu_path);
    menu.CreateReplacing();
    menu.Write(menu_line);
    menu.Close();
  }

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
