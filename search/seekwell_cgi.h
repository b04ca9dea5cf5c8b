// seekwell-cgi, the search glue that a Gopher server (gophernicus) runs
// from its cgi-bin for a search item such as
//   7Search PEOPLE by NAME<TAB>/cgi-bin/seekwell?PEOPLE NAME<TAB>host<TAB>port
// It takes the table and the field from QUERY_STRING and the visitor's
// words from SEARCHREQUEST, runs Seekwell in the table directory, and
// answers with a menu of the search's own (answer_menu.h) whose link leads
// back to the glue ("?R:" and the copy's name), which then sends the copy
// of that search's RESULTS.TXT. Every visitor reads their own results.
//
// Settings, from the environment, else from the settings file
// (glue_settings.h):
//   GOPHERTAB_TABLES    the directory of the tables (required)
//   GOPHERTAB_SEEKWELL  the Seekwell program file that it runs (required):
//                       a copy in a directory of its own, outside the
//                       served tree, that the server's user may write
//                       (Seekwell writes its result files beside it)
//   GOPHERTAB_RESULTS   the directory of the copies (required), outside
//                       the served tree, that the server's user may write
//   MYIP                host of the answer's lines (default SERVER_NAME)
//   MYPORT              their port (default SERVER_PORT, else 70)
//   GOPHERTAB_SETTINGS  (environment only) the settings file instead of
//                       /etc/default/gophertab; "" for none
//
// Before each search the Seekwell copy is made the same as the installed
// Seekwell where that is found (seekwell_copy.h), so an upgrade needs no
// step by hand.
//
// Searches run one at a time (a lock beside the Seekwell program file,
// held from before Seekwell starts until the copy is made and the menu is
// built). The words reach Seekwell as one argument, which Seekwell splits
// itself: no shell sees them. Copies are kept, oldest removed first, up to
// kMaxResultCopies (result_copies.h).
//
// A refused or failed request answers one type "3" line (RefusalAnswer)
// and writes the reason, with Seekwell's own console lines, on standard
// error, the server's log. A search fails when Seekwell ends other than
// with 0 (but for the "PDOX:89" stop of a text search that found nothing)
// or reports that the search cannot run on the table: "no such table",
// "is not a table" or "no such field"; no copy is kept of it. No match and
// "illegal number" are answers like any other. Exit codes: 0 answered; 1 refused or failed; 100
// a failed file or output operation (also answered by a "3" line while no
// answer was sent); 128 plus the signal number after a stop signal.

#ifndef SEARCH_SEEKWELL_CGI_H_
#define SEARCH_SEEKWELL_CGI_H_

namespace gophertab {

class ToolContext;
class WritableFile;

// Answers one request on answer (the server's connection to the visitor).
void RunSeekwellCgi(ToolContext& context, WritableFile& answer);

}  // namespace gophertab

#endif  // SEARCH_SEEKWELL_CGI_H_
