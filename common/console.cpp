/*
 * Sends a tool's text to its terminal, with control characters replaced on the way. Text passes
 * through ConsoleText before WriteBytes, while line ends and carriage returns go to WriteBytes
 * directly. A device error ends in RuntimeFailure, except in WriteLineUnchecked.
 */
#include "common/console.h"

#include <algorithm>

#include "common/ascii.h"
#include "common/tool_runtime.h"

namespace gophertab {

std::string ConsoleText(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (IsControlCharacter(c)) c = '?';
  }
  return shown;
}

void Console::WriteBytes(std::string_view bytes) {
  std::string err;
  if (!terminal_->Write(bytes, &err)) {
    RuntimeFailure(*context_, "write", terminal_->Name(), err);
  }
}

void Console::Write(std::string_view text) {
  if (!HoldsControlCharacter(text)) {
    WriteBytes(text);
  } else {
    WriteBytes(ConsoleText(text));
  }
}

void Console::WriteLine(std::string_view text) {
  std::string line = ConsoleText(text);
  // Added after ConsoleText, which would have turned it into '?'.
  line.push_back('\n');
  WriteBytes(line);
}

void Console::EndLine() { WriteBytes("\n"); }

void Console::ReturnToLineStart() { WriteBytes("\r"); }

void Console::Flush() {
  std::string err;
  if (!terminal_->Flush(&err)) {
    RuntimeFailure(*context_, "write", terminal_->Name(), err);
  }
}

int Console::CursorRow() {
  std::string err;
  int row = 1;
  if (!terminal_->CursorRow(&row, &err)) {
    RuntimeFailure(*context_, "write", terminal_->Name(), err);
  }
  return row;
}

void Console::MoveCursor(int column, int row) {
  std::string err;
  if (!terminal_->MoveCursor(column, row, &err)) {
    RuntimeFailure(*context_, "write", terminal_->Name(), err);
  }
}

void Console::ClearToLineEnd() {
  std::string err;
  if (!terminal_->ClearToLineEnd(&err)) {
    RuntimeFailure(*context_, "write", terminal_->Name(), err);
  }
}

void Console::WriteLineUnchecked(std::string_view text) {
  std::string line = ConsoleText(text);
  line.push_back('\n');
  std::string err;
  // The flush is part of the test because a buffered write may fail only there.
  if (terminal_->Write(line, &err) && terminal_->Flush(&err)) return;
  // When the console is standard error itself, the fallback would only repeat the failed write.
  if (terminal_->Name() != kStandardErrorName) {
    WriteStandardErrorUnchecked(line);
  }
}

bool RepaintThrottle::Due(int64_t now_micros) {
  // After a paint at 0, a call at 49999 is refused and one at 50000 is due. A refusal keeps the
  // old time, so frequent calls cannot put off the next paint.
  if (now_micros - last_paint_micros_ < kIntervalMicros) return false;
  last_paint_micros_ = now_micros;
  return true;
}

}  // namespace gophertab
