// Seekwell, the search tool that a Gopher server starts for a search item:
//   Seekwell table field what
// where what is one or more words. It looks the words up in one field of
// one table and lists every matching record in RESULTS.TXT beside its
// program file (result_files.h).
//
// Exit codes: 0 for every orderly end (the matches listed, a number search
// without match, and the reports "no such table: ", " is not a table",
// "no such field " and "illegal number: " in RESULTS.TXT); 1 for the usage
// line and for every stop by CheckEngineResult, a text search without
// match ("PDOX:89") among them; 100 for a runtime failure, and 128 plus the
// number of a stop signal noticed between two listed records
// (tool_runtime.h). A run that does not end in order leaves the RESULTS.TXT
// of the run before it.
// The console gets one empty line and, on an engine failure, the "PDOX:"
// line; nothing else.

#ifndef SEARCH_SEEKWELL_H_
#define SEARCH_SEEKWELL_H_

#include <string_view>

#include "common/engine/engine_result.h"
#include "common/text_file.h"
#include "common/tool_runtime.h"

namespace gophertab {

// The command line after the name, as the usage line shows it.
inline constexpr std::string_view kSeekwellArguments = "table field what";
// With fewer than two arguments (the usage line in RESULTS.TXT) and for a
// stop by CheckEngineResult.
inline constexpr int kSeekwellStopExitCode = 1;

// Runs one search. Runs one at a time per program directory: each holds
// the lock of the result files from before it creates them to its end.
void RunSeekwell(ToolContext& context);

// For a non-zero code writes "PDOX:", the code in decimal, a blank and
// ErrorText(code) as a console line, then, when results is still open, as
// its last line, closes it, and stops the tool with exit code 1. The table
// is left open and the engine running. Returns and writes nothing for 0.
void CheckEngineResult(ToolContext& context, TextFile& results,
                       EngineResult code);

}  // namespace gophertab

#endif  // SEARCH_SEEKWELL_H_
