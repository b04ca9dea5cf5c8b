// Fuzz target: the TextScanner against a model of how it splits a file into
// lines and delivers characters, over a source that hands out the bytes in
// chunks of a size the input chooses (so that lines and CR LF pairs fall
// across buffer refills).
//
// Input: byte 0 picks the chunk size, the rest is the file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/testing/text_source.h"
#include "common/text_scanner.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The lines of a file as the scanner's contract gives them: ending at CR LF,
// CR or a lone LF, the file ending at its end or at the first character 26.
std::vector<std::string> ModelLines(std::string_view file) {
  const size_t end_char = file.find('\x1a');
  if (end_char != std::string_view::npos) file = file.substr(0, end_char);
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < file.size()) {
    std::string line;
    while (i < file.size() && file[i] != '\r' && file[i] != '\n') {
      line += file[i++];
    }
    if (i < file.size()) {
      if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') ++i;
      ++i;
    }
    lines.push_back(line);
  }
  return lines;
}

// The characters that successive NextChar calls deliver, by the model: a 13
// for each line loaded, its characters, and 26 at the end.
std::string ModelDeliveries(const std::vector<std::string>& lines) {
  std::string deliveries;
  for (const std::string& line : lines) {
    deliveries += '\r';
    deliveries += line;
  }
  deliveries += '\x1a';
  return deliveries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = 1 + data[0] % 64;
  const std::string_view file(reinterpret_cast<const char*>(data) + 1,
                              size - 1);

  // 1. Plain NextChar deliveries equal the model's, and 26 repeats for ever.
  {
    gophertab::TextScanner scanner(
        gophertab::testing::TextSource(std::string(file), chunk));
    const std::vector<std::string> lines = ModelLines(file);
    const std::string expected = ModelDeliveries(lines);
    std::string delivered;
    size_t line_index = 0;
    while (true) {
      scanner.NextChar();
      const char c = scanner.CurrentChar();
      delivered += c;
      Check(scanner.ScanPos() <= scanner.ScanLine().size());
      if (c == '\r') {
        Check(line_index < lines.size());
        Check(scanner.ScanLine() == lines[line_index]);
        ++line_index;
      }
      if (c == '\x1a') break;
      Check(delivered.size() <= expected.size());
    }
    Check(delivered == expected);
    for (int i = 0; i < 3; ++i) {
      scanner.NextChar();
      Check(scanner.CurrentChar() == '\x1a');
    }
  }

  // 2. The reading operations, driven the way the two readers drive them,
  // always come to the end of the file and keep to their limits.
  {
    gophertab::TextScanner scanner(
        gophertab::testing::TextSource(std::string(file), chunk));
    scanner.NextChar();
    size_t steps = 0;
    while (scanner.CurrentChar() != '\x1a') {
      Check(++steps <= file.size() + 2);
      scanner.NextChar();
      while (scanner.CurrentChar() != '\r' && scanner.CurrentChar() != '\x1a') {
        scanner.SkipBlanks();
        if (scanner.CurrentChar() == '"') {
          const std::string text = scanner.ReadQuotedText(25);
          Check(text.size() <= 25);
          Check(text.find('"') == std::string::npos);
          Check(scanner.CurrentChar() == '"' ||
                scanner.CurrentChar() == '\x1a');
        } else {
          const std::string digits = scanner.ReadDigits("0", 30);
          Check(digits.size() >= 1 && digits.size() <= 30);
          Check(digits.find_first_not_of("0123456789") == std::string::npos);
          Check(scanner.CurrentChar() < '0' || scanner.CurrentChar() > '9');
        }
        scanner.SkipPastComma();
      }
    }
  }
  return 0;
}
