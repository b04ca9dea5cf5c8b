/*
 * Builds CSV text at the end of the caller's string: AppendCsvRecord passes its values through
 * AppendCsvValue and adds the commas and CR LF.
 */
#include "tabletools/csv_writer.h"

namespace gophertab {

void AppendCsvValue(std::string_view value, std::string* line) {
  if (value.find_first_of("\",\r\n") == std::string_view::npos) {
    line->append(value);
    return;
  }
  line->push_back('"');
  for (size_t start = 0;;) {
    const size_t quote = value.find('"', start);
    if (quote == std::string_view::npos) {
      line->append(value.substr(start));
      break;
    }
    // Copies up to and including the quote, then adds a second one: a"b becomes a""b, and the
    // search goes on at b.
    line->append(value.substr(start, quote + 1 - start));
    line->push_back('"');
    start = quote + 1;
  }
  line->push_back('"');
}

void AppendCsvRecord(std::span<const std::string> values, std::string* line) {
  // A lone empty value would be an empty line, which readers pass over.
  if (values.size() == 1 && values[0].empty()) {
    line->append("\"\"\r\n");
    return;
  }
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line->push_back(',');
    AppendCsvValue(values[i], line);
  }
  line->append("\r\n");
}

}  // namespace gophertab
