/*
 * Runs the command from its environment and arguments to the finished walk, and builds its help
 * text. RunMenumillWithWorkers checks MYIP and MYPORT, lets TakeOptions fill a MenuRequest and
 * find the start directory, reads the -a file, and hands the request to WalkDirectory. The order
 * matters: the checks come before the walk, so a refused setting or option stops the run before a
 * menu is written, and later steps use values that earlier ones found present. The current
 * directory is saved before the walk and set again after it.
 */
#include "menubuilder/menumill.h"

#include <optional>
#include <string>
#include <vector>

#include "common/menu_line.h"
#include "common/platform/paths.h"
#include "common/tool_about.h"
#include "common/tool_runtime.h"
#include "menubuilder/appended_lines.h"
#include "menubuilder/directory_walk.h"
#include "menubuilder/item_type.h"
#include "menubuilder/menu_file.h"
#include "menubuilder/path_progress.h"

namespace gophertab {

namespace {

// These names share one value, so the exit code does not tell the refusals apart; the console line
// written before each StopTool does.
constexpr int kNoHostExitCode = kMenumillRefused;
constexpr int kBadHostExitCode = kMenumillRefused;
constexpr int kBadPortExitCode = kMenumillRefused;
constexpr int kBadOptionExitCode = kMenumillRefused;
// The line written when no start directory is given, and with a refused
// option. It names the operands as kMenumillArguments does, without options.
constexpr std::string_view kUsageLine = "usage: menumill <fname> [<fname>]";
// The lines of the help are at most this wide.
constexpr size_t kHelpWidth = 72;

// Takes the options in front of the start directory into *request and
// *appended_file (-a's file, the last one given) and returns the index of
// the first argument after them. An argument that begins with '-' and is
// longer than "-" is a group of option letters; "--" ends the options. -a
// takes the rest of its group as its file, else the next argument. An
// unknown letter, or an -a without a file, writes a line saying so and the
// usage line and stops with exit code 1.
size_t TakeOptions(ToolContext& context, MenuRequest* request,
                   std::optional<std::string>* appended_file) {
  const std::vector<std::string>& args = context.Args();
  // Callers go on as if this does not return: after the refusal of an -a without a file,
  // *appended_file would still be unset.
  const auto refuse = [&](const std::string& line) {
    context.Con().WriteLine(line);
    context.Con().WriteLine(kUsageLine);
    StopTool(kBadOptionExitCode);
  };
  size_t next = 0;
  for (; next < args.size(); ++next) {
    const std::string& arg = args[next];
    // Tested before the group test below, which would take "--" for a group and refuse its second
    // '-' as an unknown letter. After "--" an argument such as "-x" can be the start directory.
    if (arg == "--") return next + 1;
    // An empty argument or a lone "-" also ends the options and becomes the start directory.
    if (arg.size() < 2 || arg[0] != '-') break;
    for (size_t at = 1; at < arg.size(); ++at) {
      const char letter = arg[at];
      if (letter == 'd') {
        request->directory_entries = true;
      } else if (letter == 't') {
        request->item_types = true;
      } else if (letter == 'a') {
        // "-dalist" sets -d and takes "list" as the file; "-da list" takes the next argument, and
        // the ++next there keeps the outer loop from reading it as an option or operand. The file
        // wins over letters: "-ad" names a file "d" and does not set -d.
        if (at + 1 < arg.size()) {
          *appended_file = arg.substr(at + 1);
        } else if (next + 1 < args.size()) {
          *appended_file = args[++next];
        } else {
          refuse("option -a needs a file");
        }
        // Whatever followed the 'a' was the file's name, so the rest of the group must not be read
        // as letters.
        break;
      } else {
        refuse("unknown option: " + ConsoleText(std::string("-") + letter));
      }
    }
  }
  return next;
}

}  // namespace

// The port range, the default port and the type table come from the constants the tool itself
// uses, so the help follows a change to them. The remaining text is broken into lines by hand;
// kHelpWidth wraps only the table.
std::string MenumillHelp() {
  const std::string ports = "1 to " + std::to_string(kHighestPort);
  std::string description =
      "Walks startdir and every directory below it (not hidden or read-only\n"
      "ones, nor links to directories) and writes into each a Gopher menu,\n"
      "00GOPHER.GOP (mode 0644), with one line per file matching a pattern:\n"
      "its size in kilobytes, its first line as the title, its full path as\n"
      "the selector. Patterns take * and ? and ignore letter case; *.*\n"
      "matches every name. A directory where nothing matches loses its old\n"
      "menu; an unchanged menu is left as it is.\n"
      "\n"
      "Options:\n"
      "  -d         after the file lines, a line for each subdirectory that\n"
      "             has a menu (type 1, its name and /); a directory with no\n"
      "             matching file but such a subdirectory gets a menu too\n"
      "  -t         each file line's type by the file's extension (letter\n"
      "             case ignored); a line of a type other than 0 shows the\n"
      "             file's name instead of its first line:\n";
  // The 15 blanks set the table two columns inside the option text, which starts at column 13.
  description += ItemTypeTableText("               ", kHelpWidth);
  description +=
      "  -a file    the menu lines of file (type and display text, TAB,\n"
      "             selector, TAB, host, TAB, port " +
      ports +
      "; LF or CR LF\n"
      "             ends) end startdir's menu on every run, after the lines\n"
      "             menumill makes: items of your own, such as searches,\n"
      "             that a rerun keeps; a file that cannot be read or holds\n"
      "             another line stops the run before any menu is written\n"
      "  --         ends the options\n";
  return HelpText({
      .name = "menumill",
      .arguments = kMenumillArguments,
      .description = description,
      .environment =
          "Environment:\n"
          "  MYIP       host of every menu line (required; no control "
          "characters)\n"
          "  MYPORT     port of every menu line, " +
          ports + " (default " + std::string(kDefaultPort) + ")\n",
      .exit_codes = {{0, "walk done, also after the usage line"},
                     {kMenumillRefused,
                      "MYIP not set or holding a control character, MYPORT "
                      "not a\nport, an unknown option, an -a file that cannot "
                      "be used, or\na directory that cannot be entered"}},
      .failed_operation = "a file or console operation failed",
  });
}

void RunMenumill(ToolContext& context) { RunMenumillWithWorkers(context, 1); }

void RunMenumillWithWorkers(ToolContext& context, int workers) {
  Console& console = context.Con();
  console.WriteLine("Menumill vers 1.04 from 13-FEB-93 " +
                    std::string(kMakersNotice));

  std::optional<std::string> host_address = context.Env().Variable("MYIP");
  // Set but empty is refused like unset. StopTool must not return here, as the code below reads
  // *host_address.
  if (!host_address || host_address->empty()) {
    console.WriteLine("You must set MYIP in environment");
    StopTool(kNoHostExitCode);
  }
  if (!FitsHost(*host_address)) {
    console.WriteLine(
        "MYIP must not hold control characters (TAB, CR, LF), "
        "not \"" +
        *host_address + "\"");
    StopTool(kBadHostExitCode);
  }
  std::optional<std::string> port = PortFromEnvironment(context.Env());
  // Null stands for a MYPORT that is set but no valid port, since an unset one gives the default;
  // the message can therefore read the variable again without testing it.
  if (!port) {
    console.WriteLine("MYPORT must be a port number from 1 to " +
                      std::to_string(kHighestPort) + ", not \"" +
                      ConsoleText(*context.Env().Variable("MYPORT")) + "\"");
    StopTool(kBadPortExitCode);
  }

  MenuRequest request;
  std::optional<std::string> appended_file;
  const size_t first_operand = TakeOptions(context, &request, &appended_file);
  const std::vector<std::string>& args = context.Args();
  // No start directory is not a refusal: the usage line is written and the run ends normally, with
  // exit code 0. This comes before the -a file is read, so "-a list" alone never opens it.
  if (first_operand == args.size()) {
    console.WriteLine(kUsageLine);
    console.WriteLine("");
    return;
  }
  // Read while the current directory is still the caller's, so that a relative name is not taken
  // from a directory the walk has entered.
  if (appended_file) {
    request.appended_lines = ReadAppendedLines(context, *appended_file);
  }

  std::string saved_directory;
  FileError err;
  if (!context.Files().CurrentDirectory(&saved_directory, &err)) {
    RuntimeFailure(context, "get", "the current directory", err.text);
  }
  request.workers = workers;
  request.host_address = *host_address;
  request.port = *port;
  // For "-d pub *.txt" first_operand is 1: "pub" is the start and "*.txt" the only pattern. The
  // test above guarantees a start directory, so the + 1 reaches at most args.end(). With no
  // pattern the list is empty, and DirectoryMenuLines makes no file lines.
  request.patterns.assign(args.begin() + first_operand + 1, args.end());
  const std::string& start = args[first_operand];
  // An empty argument names no directory, not the current one.
  std::string full_path = start.empty() ? "" : FullPath(saved_directory, start);

  PathProgress progress(&context);
  WalkDirectory(context, request, start + "/", full_path, progress);
  // A failure here is a runtime failure although the walk is over: the menus already written stay,
  // but the run does not end as a success.
  if (!context.Files().ChangeDirectory(saved_directory, &err)) {
    RuntimeFailure(context, "change directory to", saved_directory, err.text);
  }
  progress.Finish();
  console.WriteLine("");
}

}  // namespace gophertab
