/*
 * Turns the text of a file into CR LF menu lines, giving up at the first line that does not
 * qualify. The parsing works on strings alone; the reader around it supplies the file's text and
 * turns a failed read or parse into a console line and an exit.
 */
#include "menubuilder/appended_lines.h"

#include <algorithm>

#include "common/platform/file_system.h"
#include "common/text_file.h"
#include "common/tool_runtime.h"

namespace gophertab {

namespace {

constexpr int kBadAppendedLinesExitCode = 1;

bool IsControlCharacter(char c) {
  // Without the cast, bytes from 128 up, as in UTF-8 text, would be negative where char is signed
  // and count as control characters.
  return static_cast<unsigned char>(c) < 32 || c == 127;
}

}  // namespace

bool MenuLinesFromText(std::string_view text, std::string* lines,
                       std::string* problem) {
  lines->clear();
  for (size_t number = 1; !text.empty(); ++number) {
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // A last line without LF has end equal to text.size(), so end + 1 must be capped.
    text.remove_prefix(std::min(end + 1, text.size()));
    // Only one CR is dropped; a second one is refused below.
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string where = "line " + std::to_string(number);
    if (line.find('\t') == std::string_view::npos) {
      *problem = where + " holds no TAB, so it is no menu line";
      return false;
    }
    if (std::any_of(line.begin(), line.end(),
                    [](char c) { return c != '\t' && IsControlCharacter(c); })) {
      *problem = where + " holds a control character other than TAB";
      return false;
    }
    lines->append(line);
    lines->append("\r\n");
  }
  return true;
}

std::string ReadAppendedLines(ToolContext& context, const std::string& path) {
  const auto refuse = [&](const std::string& reason) {
    context.Con().WriteLine("-a " + path + ": " + reason);
    // StopTool does not return, so lines is returned only after success.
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
