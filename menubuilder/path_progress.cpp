#include "menubuilder/path_progress.h"

#include "common/tool_runtime.h"

namespace gophertab {

void PathProgress::Show(std::string_view path) {
  // Kept as given (its buffer reused); most paths are never painted.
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
    console.Write(text);
    console.ClearToLineEnd();
    console.EndLine();
    // The message took the row of the last path; the final state is
    // painted again below it.
    if (!last_path_.empty()) painted_ = false;
  } else {
    console.WriteLine(text);
  }
}

void PathProgress::Finish() {
  if (last_path_.empty() || painted_) return;
  if (context_->Con().IsTerminal()) {
    Paint();
  } else {
    context_->Con().Write(last_path_);
    painted_ = true;
  }
}

void PathProgress::Paint() {
  Console& console = context_->Con();
  console.Write(last_path_);
  console.ClearToLineEnd();
  console.ReturnToLineStart();
  console.Flush();
  painted_ = true;
}

}  // namespace gophertab
