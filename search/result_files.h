// The two result files that every Seekwell run leaves beside its program
// file: RESULTS.PDX, a one-entry Gopher menu that leads to RESULTS.TXT, and
// RESULTS.TXT, the heading line, the listing and at most one closing line.
// Runs are serialised by a lock, and each file appears under its name only
// when complete, so a reader never sees a torn or mixed file.

#ifndef SEARCH_RESULT_FILES_H_
#define SEARCH_RESULT_FILES_H_

#include <memory>
#include <string>
#include <string_view>

#include "common/platform/file_system.h"
#include "common/text_file.h"
#include "common/tool_runtime.h"

namespace gophertab {

inline constexpr std::string_view kResultsMenuName = "RESULTS.PDX";
inline constexpr std::string_view kResultsTextName = "RESULTS.TXT";
// The first line of RESULTS.TXT.
inline constexpr std::string_view kResultsHeading =
    "\t\tThe results of your last search\r\n";
// Hidden, so that neither a Gopher server nor the menu builder lists it.
inline constexpr std::string_view kResultsLockName = ".RESULTS.LCK";

// The variable that names the directory of the result files instead.
inline constexpr std::string_view kResultDirectoryVariable = "SEEKWELL_DIR";

// The full path, with its trailing '/' and never cut, of the directory of
// the result files: SEEKWELL_DIR when it is set and not empty (a relative
// one taken from the current directory, "." and ".." steps removed), else
// the directory of the running program file. A current directory or
// program path that cannot be found is a runtime failure.
std::string ResultDirectory(ToolContext& context);

// Takes the exclusive lock of the result files in result_directory, waiting
// while another run holds it; the run holds it until it ends. A lock that
// cannot be taken is a runtime failure.
std::unique_ptr<FileLock> LockResultFiles(ToolContext& context,
                                          const std::string& result_directory);

// The menu line of RESULTS.PDX: "0Search Results", TAB, "0" and the path of
// RESULTS.TXT, TAB, host, TAB, port, CR LF.
std::string ResultsMenuLine(std::string_view result_directory,
                            std::string_view host, std::string_view port);

// First removes what killed runs left of the two files under their hidden
// names a day or more ago (RemoveOldLeftovers: regular files of the
// running user only). Writes RESULTS.PDX (host from MYIP, empty when unset
// or when it holds a control character; port from MYPORT, 70 when it is
// unset or not a port from 1 to 65535), then creates RESULTS.TXT under
// results with its heading line (two TABs, "The results of your last
// search", CR LF) and leaves it open; the caller closes it, and only then
// does it replace the file of that name. Both files have mode 0644 whatever
// the umask. Writes one empty line to the console. REQUIRES: the lock is
// held.
void CreateResultFiles(ToolContext& context,
                       const std::string& result_directory, TextFile& results);

// Appends line and CR LF to the open results file.
void WriteResultsLine(TextFile& results, std::string_view line);

}  // namespace gophertab

#endif  // SEARCH_RESULT_FILES_H_
