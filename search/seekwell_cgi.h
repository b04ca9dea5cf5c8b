// seekwell-cgi, the search glue that a Gopher server (gophernicus) runs
// from its cgi-bin for a search item such as
//   7Search PEOPLE by NAME<TAB>/cgi-bin/seekwell?PEOPLE NAME<TAB>host<TAB>port
// It takes the table and the field from QUERY_STRING and the visitor's
// words from SEARCHREQUEST, searches the table in its own process through
// the search library that Seekwell uses (table_search.h), writes the
// listing Seekwell would write into RESULTS.TXT as a copy of this search's
// own (copy_folder.h), and answers with a menu (answer_menu.h) whose link
// leads back to the glue ("?R:" and the copy's name), which then sends
// that copy. Every visitor reads their own results; any number of glues
// search at once, each from its own read of the table.
//
// Settings, from the environment, else from the settings file
// (glue_settings.h):
//   GOPHERTAB_TABLES       the directory of the tables (required)
//   GOPHERTAB_RESULTS      the directory of the copies (required), outside
//                          the served tree, that the server's user may write
//   GOPHERTAB_RESULTS_MIB  the MiB the copies may take together (default
//                          256), oldest removed first; a copy holds at most
//                          4 MiB of listing
//   MYIP                   host of the answer's lines (default SERVER_NAME)
//   MYPORT                 their port (default SERVER_PORT, else 70)
//   GOPHERTAB_SETTINGS     (environment only) the settings file instead of
//                          /etc/default/gophertab; "" for none
// GOPHERTAB_SEEKWELL, which earlier releases needed, is ignored.
//
// The glue never runs as root. A refused or failed request answers one
// type "3" line (RefusalAnswer); every reason goes to the console, which
// its main binds to the system log, never to standard output or standard
// error. A search fails when the search cannot run on the table ("no such
// table", "is not a table", "no such field") or the engine stops; no copy
// is kept of it. No match, an empty table and "illegal number" are answers
// like any other. Exit codes: 0 answered; 1 refused or failed; 100 a failed
// file or output operation (also answered by a "3" line while no answer
// was sent); 128 plus the signal number after a stop signal.

#ifndef SEARCH_SEEKWELL_CGI_H_
#define SEARCH_SEEKWELL_CGI_H_

#include <cstdint>

namespace gophertab {

class ToolContext;
class WritableFile;

// The exit code of a refused or failed request.
inline constexpr int kSeekwellCgiRefusedExitCode = 1;
// The most GOPHERTAB_RESULTS_MIB may give: 1 TiB.
inline constexpr int64_t kMaxCopiesMiB = 1024 * 1024;

// Answers one request on answer (the server's connection to the visitor).
void RunSeekwellCgi(ToolContext& context, WritableFile& answer);

}  // namespace gophertab

#endif  // SEARCH_SEEKWELL_CGI_H_
