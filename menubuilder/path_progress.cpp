#include "menubuilder/path_progress.h"

#include "common/tool_runtime.h"

namespace gophertab {

std::string ConsoleText(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  return shown;
}

void PathProgress::Show(std::string_view path) {
  // Kept as given (its buffer reused), and made console text only when
  // painted: most paths are never shown.
  last_path_.assign(path);
  painted_ = false;
  if (context_->Con().IsTerminal() &&
      throttle_.Due(context_->Env().NowMicros())) {
    Paint();
  }
}

void PathProgress::WriteMessageLine(std::string_view text) {
  Console& console = context_->Con();
  if (console.IsTerminal()) {
    console.Write(ConsoleText(text));
    console.ClearToLineEnd();
    console.Write("\n");
    // The message took the row of the last path; the final state is
    // painted again below it.
    if (!last_path_.empty()) painted_ = false;
  } else {
    console.WriteLine(ConsoleText(text));
  }
}

void PathProgress::Finish() {
  if (last_path_.empty() || painted_) return;
  if (context_->Con().IsTerminal()) {
    Paint();
  } else {
    context_->Con().Write(ConsoleText(last_path_));
    painted_ = true;
  }
}

void PathProgress::Paint() {
  Console& console = context_->Con();
  console.Write(ConsoleText(last_path_));
  console.ClearToLineEnd();
  console.Write("\r");
  console.Flush();
  painted_ = true;
}

}  // namespace gophertab
