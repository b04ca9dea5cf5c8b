// TextScanner: the reader of the table tools' two input formats (the schema
// file and the data file), one character at a time with one character of
// lookahead. Line ends and the end of the file are not reported by separate
// calls: they arrive in CurrentChar as kLineEndChar (13) and kFileEndChar
// (26), so every reader built on the scanner is a loop over CurrentChar.
//
// How lines come out of the source: a line ends at CR LF, at CR or at a lone
// LF, and is read whole. Character 26 ends the file: the line in which it
// stands ends before it, and the source is never read past it. The scanner
// reads the source once, front to back, and holds one line at a time.
//
// Calling order:
//   1. Construct the scanner (its start state) and open the file.
//   2. NextChar once. CurrentChar is then kFileEndChar for an empty file,
//      else kLineEndChar with the first line in ScanLine.
//   3. While CurrentChar is not kFileEndChar: NextChar (onto the first
//      character of the next line, or kLineEndChar when that line is empty),
//      read the line with the operations below, and leave CurrentChar on
//      kLineEndChar or kFileEndChar (SkipToLineEnd where needed).
//
// The end of every line is delivered as one kLineEndChar after its last
// character, except for the last line of the file, whose end is delivered
// as kFileEndChar; once kFileEndChar has been delivered, every further
// NextChar delivers it again. The next line is read at the moment the
// kLineEndChar is delivered, so from then on ScanLine holds that next line.

#ifndef COMMON_TEXT_SCANNER_H_
#define COMMON_TEXT_SCANNER_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace gophertab {

class TextFile;

inline constexpr char kLineEndChar = '\r';
inline constexpr char kFileEndChar = '\x1a';

// Fills buf with up to n bytes of the file, front to back, and returns how
// many; 0 only at the end. A read failure is the source's to handle (a
// TextFile's is a runtime failure of the tool); the scanner has none.
using ByteSource = std::function<size_t(char* buf, size_t n)>;

class TextScanner {
 public:
  // The start state: ScanPos 0, ScanLine a single blank,
  // CurrentChar a blank. Nothing is read before the first NextChar.
  explicit TextScanner(ByteSource source);
  // Reads through file.Read. REQUIRES: file is open for reading before the
  // first NextChar, and outlives the scanner.
  explicit TextScanner(TextFile& file);

  TextScanner(const TextScanner&) = delete;
  TextScanner& operator=(const TextScanner&) = delete;

  // Advances by one character. When the line is used up, CurrentChar becomes
  // kLineEndChar and the next line is read into ScanLine (ScanPos 0), or,
  // when the file is at its end, CurrentChar becomes kFileEndChar and
  // nothing else changes.
  void NextChar() {
    if (scan_pos_ != scan_length_) {
      // The common case, inline: a character of the line held.
      current_char_ = scan_line_[scan_pos_];
      ++scan_pos_;
      return;
    }
    NextLine();
  }

  // Passes over blanks (character 32 only).
  void SkipBlanks();
  // Passes over the rest of the current value and the comma that ends it.
  // CurrentChar is then the character after the comma, or the kLineEndChar
  // or kFileEndChar of the line when no comma was left; a line end is never
  // passed over.
  void SkipPastComma();
  // Passes over the rest of the line: CurrentChar is then kLineEndChar or
  // kFileEndChar.
  void SkipToLineEnd();

  // Steps over the character on which CurrentChar stands (taken to be the
  // opening double quote; it is not examined) and collects the characters up
  // to the next double quote, across line ends (each delivered as
  // kLineEndChar) and commas, or up to the end of the file. Returns at most
  // limit of them, and never more than 255; the rest are passed over, and
  // *cut (when given) tells whether there were any. CurrentChar is left on
  // the closing double quote (not consumed), or on kFileEndChar.
  std::string ReadQuotedText(size_t limit, bool* cut = nullptr);

  // SkipBlanks, then start followed by the run of digits '0'..'9' at the
  // current place, at most limit characters in all (start included); further
  // digits are passed over. CurrentChar is left on the first character that
  // is not a digit (not consumed).
  std::string ReadDigits(std::string_view start, size_t limit);

  char CurrentChar() const { return current_char_; }
  // The current line without its line end.
  const std::string& ScanLine() const { return scan_line_; }
  // The 1-based index in ScanLine of CurrentChar; 0 right after a line has
  // been read.
  size_t ScanPos() const { return scan_pos_; }

 private:
  // The next byte of the source without consuming it; -1 at its end.
  int PeekByte();
  bool FillBuffer();
  bool AtFileEnd();
  void ReadLine();
  // NextChar at the end of the line held.
  void NextLine();

  ByteSource source_;
  std::vector<char> buffer_;
  size_t buffer_pos_ = 0;
  size_t buffer_end_ = 0;
  bool source_ended_ = false;

  std::string scan_line_ = " ";
  size_t scan_length_ = 0;
  size_t scan_pos_ = 0;
  char current_char_ = ' ';
};

}  // namespace gophertab

#endif  // COMMON_TEXT_SCANNER_H_
