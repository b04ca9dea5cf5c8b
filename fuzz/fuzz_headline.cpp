// Fuzz target: the first-line reader (fed in chunks of a size the input
// chooses) and MakeHeadline. Whatever a file holds, the headline is one
// piece of a menu line: no TAB, CR, LF or character 26 in it, never empty,
// never longer than the rules allow, and the same however the file is cut
// into chunks.
//
// Input: byte 0 picks the chunk size, the rest is the file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "menubuilder/headline.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string FirstLine(std::string_view file, size_t chunk) {
  std::string line;
  for (size_t offset = 0; offset < file.size(); offset += chunk) {
    if (gophertab::AppendFirstLineChars(file.substr(offset, chunk), &line)) {
      break;
    }
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = 1 + data[0] % 32;
  const std::string_view file(reinterpret_cast<const char*>(data) + 1,
                              size - 1);

  const std::string line = FirstLine(file, chunk);
  Check(line == FirstLine(file, file.size() + 1));
  Check(line.size() <= 255);
  Check(line.find_first_of("\r\n\x1a") == std::string::npos);
  Check(file.substr(0, line.size()) == line);

  const std::string headline = gophertab::MakeHeadline(line);
  Check(!headline.empty());
  Check(headline.find_first_of("\t\r\n\x1a") == std::string::npos);
  const size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) {
    Check(headline == gophertab::kNoHeadline);
  } else {
    Check(headline.front() != ' ');
    Check(headline.size() <= first + 1 + 60);
    Check(headline.size() == std::min(line.size() - first, first + 1 + 60));
  }
  return 0;
}
