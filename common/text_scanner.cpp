/*
 * Turns a stream of bytes into lines and delivers them one character at a time. NextChar walks
 * scan_pos_ along the line held; when that is used up, NextLine has ReadLine gather another from
 * the buffer, which PeekByte refills on demand. The skipping and reading operations are loops over
 * current_char_ that stop at the file end.
 */
#include "common/text_scanner.h"

#include <algorithm>
#include <utility>

#include "common/text_file.h"
#include "common/text_routines.h"

namespace gophertab {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

TextScanner::TextScanner(ByteSource source)
    : source_(std::move(source)), buffer_(kBufferSize) {}

TextScanner::TextScanner(TextFile& file)
    : TextScanner([&file](char* buf, size_t n) { return file.Read(buf, n); }) {}

// Overwrites the buffer from its start, so it may run only once the bytes held are consumed. After
// the source has returned 0 it is not called again.
bool TextScanner::FillBuffer() {
  if (source_ended_) return false;
  const size_t got = source_(buffer_.data(), buffer_.size());
  if (got == 0) {
    source_ended_ = true;
    return false;
  }
  buffer_pos_ = 0;
  buffer_end_ = got;
  return true;
}

// The cast keeps byte FF at 255, apart from the -1 that means the end.
int TextScanner::PeekByte() {
  if (buffer_pos_ == buffer_end_ && !FillBuffer()) return -1;
  return static_cast<unsigned char>(buffer_[buffer_pos_]);
}

bool TextScanner::AtFileEnd() {
  const int next = PeekByte();
  return next < 0 || next == kFileEndChar;
}

// A character 26 is left unconsumed in the buffer, so that AtFileEnd sees it
// from then on and the source is never read past it.
void TextScanner::ReadLine() {
  scan_line_.clear();
  while (PeekByte() >= 0) {
    const char* begin = buffer_.data() + buffer_pos_;
    const char* end = buffer_.data() + buffer_end_;
    const char* stop = std::find_if(begin, end, [](char c) {
      return c == '\r' || c == '\n' || c == kFileEndChar;
    });
    scan_line_.append(begin, stop);
    buffer_pos_ += stop - begin;
    // The buffer ran out inside the line: the next PeekByte refills it, and the pointers are taken
    // anew.
    if (stop == end) continue;
    if (*stop == kFileEndChar) break;
    ++buffer_pos_;
    // The LF of a pair may lie in the next buffer, so PeekByte looks for it, after *stop has been
    // read.
    if (*stop == '\r' && PeekByte() == '\n') ++buffer_pos_;
    break;
  }
  scan_length_ = scan_line_.size();
  scan_pos_ = 0;
}

void TextScanner::NextLine() {
  current_char_ = kLineEndChar;
  // At the file end the line held and scan_pos_ stay, so further NextChar calls come back here and
  // deliver kFileEndChar again.
  if (AtFileEnd()) {
    current_char_ = kFileEndChar;
  } else {
    ReadLine();
  }
}

void TextScanner::SkipBlanks() {
  while (current_char_ == ' ') NextChar();
}

void TextScanner::SkipPastComma() {
  while (current_char_ != kFileEndChar && current_char_ != ',' &&
         current_char_ != kLineEndChar) {
    NextChar();
  }
  if (current_char_ == ',') NextChar();
}

void TextScanner::SkipToLineEnd() {
  while (current_char_ != kFileEndChar && current_char_ != kLineEndChar) {
    NextChar();
  }
}

std::string TextScanner::ReadQuotedText(size_t limit, bool* cut) {
  const size_t keep = std::min(limit, static_cast<size_t>(kMaxTextLength));
  NextChar();
  std::string text;
  bool dropped = false;
  // Ending at kFileEndChar too: past the end NextChar delivers it for ever.
  while (current_char_ != '"' && current_char_ != kFileEndChar) {
    if (text.size() < keep) {
      text += current_char_;
    } else {
      dropped = true;
    }
    if (current_char_ != kLineEndChar) {
      // The rest of the text on the line held, taken at once: the same
      // characters NextChar would deliver one by one.
      size_t close = scan_line_.find('"', scan_pos_);
      if (close >= scan_length_) close = std::string::npos;
      const size_t stop = close == std::string::npos ? scan_length_ : close;
      const size_t run = stop - scan_pos_;
      const size_t room = keep - std::min(keep, text.size());
      // With keep 25 and 40 quoted letters, the first is already in text, so run is 39 and room
      // 24: 24 are added and the cut is noted.
      text.append(scan_line_, scan_pos_, std::min(run, room));
      if (run > room) dropped = true;
      scan_pos_ = stop;
      if (close != std::string::npos) {
        // Leaves the state NextChar would leave, with scan_pos_ one past the quote.
        current_char_ = '"';
        ++scan_pos_;
        break;
      }
    }
    NextChar();
  }
  if (cut != nullptr) *cut = dropped;
  return text;
}

std::string TextScanner::ReadDigits(std::string_view start, size_t limit) {
  SkipBlanks();
  std::string text(start);
  while (IsDigit(current_char_)) {
    // The characters of start count towards limit: "0" with limit 255 leaves room for 254 digits.
    if (text.size() < limit) text += current_char_;
    NextChar();
  }
  return text;
}

}  // namespace gophertab
