/*
 * Builds the program's help text and starts one request. The help is joined from fixed fragments
 * with the limits and defaults of the search headers between them, so a changed constant shows up
 * in the help without an edit here. main hands that text and a callback to RunToolMain; the
 * callback opens standard output as the visitor's connection and passes it to RunSeekwellCgi,
 * which does the work. What RunToolMain returns becomes the exit code of the process.
 */
#include <memory>
#include <string>

#include "common/menu_line.h"
#include "common/platform/file_system.h"
#include "common/platform/terminal.h"
#include "common/tool_about.h"
#include "common/tool_main.h"
#include "search/answer_menu.h"
#include "search/glue_settings.h"
#include "search/result_copies.h"
#include "search/seekwell_cgi.h"

namespace {

// Whole MiB only: the division drops a remainder, so 4194304 gives "4 MiB" and so would 5000000.
// Use it for limits that are multiples of 1048576.
std::string MiB(int64_t bytes) {
  return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

// The help's texts around the numbers and names that the code supplies.
constexpr const char* kBeforeShownRecords =
    "The search glue between gophernicus and the tables. For a search item\n"
    "  7Search PEOPLE by NAME<TAB>/cgi-bin/seekwell?PEOPLE "
    "NAME<TAB>host<TAB>port\n"
    "it searches the table and field of QUERY_STRING for the words of\n"
    "SEARCHREQUEST in its own process, as Seekwell does, writes the listing\n"
    "as a copy under a name of its own, and answers with a menu: the\n"
    "search, its first ";
// Each fragment carries the spaces and line breaks around the value next to it, so this one starts
// with a space to follow the record count. A reworded fragment must keep its edges, or words and
// numbers run together.
constexpr const char* kBeforeCopyBytes =
    " records, and a link to the copy (?R:<name>),\n"
    "which it then sends. A copy holds at most ";
constexpr const char* kAfterCopyBytes =
    " of listing; the copies\n"
    "together at most GOPHERTAB_RESULTS_MIB, oldest removed first. It never\n"
    "runs as root, and logs to the system log (ident seekwell-cgi, facility\n"
    "daemon) only.\n";
constexpr const char* kBeforeSettingsFile =
    "Environment (each setting not set there is read from the settings\n"
    "file ";
constexpr const char* kBeforeMaxCopiesMiB =
    ", lines NAME=value):\n"
    "  GOPHERTAB_TABLES       directory of the tables (required)\n"
    "  GOPHERTAB_RESULTS      directory of the copies (required), outside\n"
    "                         the served tree, writable by the server's user\n"
    "  GOPHERTAB_RESULTS_MIB  MiB the copies may take, 1 to ";
constexpr const char* kBeforeDefaultCopiesMiB =
    "\n"
    "                         (default ";
constexpr const char* kBeforeHighestPort =
    ")\n"
    "  MYIP                   host of the answer's lines (default\n"
    "                         SERVER_NAME)\n"
    "  MYPORT                 their port, 1 to ";
constexpr const char* kBeforeDefaultPort =
    " (default SERVER_PORT,\n"
    "                         else ";
constexpr const char* kAfterDefaultPort =
    ")\n"
    "  GOPHERTAB_SETTINGS     the settings file to read instead (\"\": none)\n"
    "  QUERY_STRING, SEARCHREQUEST, SCRIPT_NAME  from the server\n";

// Joins the fragments in the order of their declarations; each one's name tells which value it
// stands before or after.
std::string SeekwellCgiHelp() {
  using namespace gophertab;
  // Designated initializers must follow the order in which the struct declares its fields, so
  // these cannot be rearranged freely. The std::string conversions below let + join a fragment
  // with a constant that is not a std::string.
  return HelpText({
      .name = "seekwell-cgi",
      .arguments = "  (run by a Gopher server from its cgi-bin)",
      .description = kBeforeShownRecords + std::to_string(kShownRecords) +
                     kBeforeCopyBytes + MiB(kMaxCopyBytes) + kAfterCopyBytes,
      .environment = kBeforeSettingsFile + std::string(kSettingsFile) +
                     kBeforeMaxCopiesMiB + std::to_string(kMaxCopiesMiB) +
                     kBeforeDefaultCopiesMiB +
                     std::to_string(kDefaultCopiesMiB) + kBeforeHighestPort +
                     std::to_string(kHighestPort) + kBeforeDefaultPort +
                     std::string(kDefaultPort) + kAfterDefaultPort,
      .exit_codes =
          {{0, "answered"},
           {kSeekwellCgiRefusedExitCode,
            "refused or failed: one type 3 line to the visitor, the reason\n"
            "in the system log; a search fails on no such table, a file\n"
            "that is not a table, no such field or an engine stop, and is\n"
            "refused as root"}},
      .failed_operation = "a file or output operation failed",
  });
}

}  // namespace

int main(int argc, char** argv) {
  // Held in a local of main so that the text outlives the whole RunToolMain call that is given it.
  const std::string help = SeekwellCgiHelp();
  return gophertab::RunToolMain(
      argc, argv, {"seekwell-cgi", help}, gophertab::ConsoleBinding::kSystemLog,
      nullptr, [](gophertab::ToolContext& context) {
        // Owned by the callback, so the answer file is destroyed when the request ends, before
        // RunToolMain returns.
        const std::unique_ptr<gophertab::WritableFile> answer =
            gophertab::PosixStandardOutput();
        gophertab::RunSeekwellCgi(context, *answer);
      });
}
