/*
 * Turns a text of hand-written menu lines into lines ended by CR LF, or stops the tool at the
 * first one that breaks the format. ReadAppendedLines reads the whole file and passes its text to
 * MenuLinesFromText, which splits it and asks MenuLineFault about each line. A fault phrase
 * travels back up, gaining the line number and then the path before it reaches the console.
 */
#include "menubuilder/appended_lines.h"

#include <algorithm>

#include "common/ascii.h"
#include "common/menu_line.h"
#include "common/platform/file_system.h"
#include "common/text_file.h"
#include "common/tool_runtime.h"
#include "menubuilder/menumill.h"

namespace gophertab {

namespace {

constexpr int kBadAppendedLinesExitCode = kMenumillRefused;

constexpr size_t kMenuLineTabs = 3;

// What keeps line (its end taken off) from being a whole menu line, as
// the rest of a phrase that follows "line N", or empty when it is one.
std::string MenuLineFault(std::string_view line) {
  const size_t tabs =
      static_cast<size_t>(std::count(line.begin(), line.end(), '\t'));
  // Comes first because an empty line ends here, so line[0] below exists.
  if (tabs == 0) return "holds no TAB, so it is no menu line";
  if (std::any_of(line.begin(), line.end(),
                  [](char c) { return c != '\t' && IsControlCharacter(c); })) {
    return "holds a control character other than TAB";
  }
  if (tabs != kMenuLineTabs) {
    return "holds " + std::to_string(tabs) + (tabs == 1 ? " TAB" : " TABs") +
           ", not the 3 between display text, selector, host and port";
  }
  // A type is one visible ASCII character (RFC 1436), not a blank.
  const unsigned char type = static_cast<unsigned char>(line[0]);
  if (type <= ' ' || type >= 127) {
    return "begins with no item type character";
  }
  // Exactly three TABs are left by now, so both finds succeed. In "7S\t/s\th\t70" they stand at 2,
  // 5 and 7: the host starts at 6, the port at 8.
  const size_t host_start = line.find('\t', line.find('\t') + 1) + 1;
  const size_t port_start = line.find('\t', host_start) + 1;
  if (port_start == host_start + 1) return "names no host";
  const std::string_view port = line.substr(port_start);
  if (!PortFromText(port)) {
    return "ends in \"" + std::string(port) +
           "\", not a port number from 1 to " + std::to_string(kHighestPort);
  }
  return "";
}

}  // namespace

bool MenuLinesFromText(std::string_view text, std::string* lines,
                       std::string* problem) {
  lines->clear();
  for (size_t number = 1; !text.empty(); ++number) {
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // A last line without LF has end == text.size(), and remove_prefix must not go past that.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string fault = MenuLineFault(line);
    if (!fault.empty()) {
      *problem = "line " + std::to_string(number) + " " + fault;
      return false;
    }
    lines->append(line);
    lines->append("\r\n");
  }
  return true;
}

std::string ReadAppendedLines(ToolContext& context, const std::string& path) {
  // Both uses go on without a return, so they rely on StopTool not coming back.
  const auto refuse = [&](const std::string& reason) {
    context.Con().WriteLine("-a " + path + ": " + reason);
    StopTool(kBadAppendedLinesExitCode);
  };
  FileError err;
  std::string text;
  if (!ReadWholeFile(context.Files(), path, &text, &err)) {
    refuse("cannot read it: " + err.text);
  }
  std::string lines;
  std::string problem;
  if (!MenuLinesFromText(text, &lines, &problem)) refuse(problem);
  return lines;
}

}  // namespace gophertab
