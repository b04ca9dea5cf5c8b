/*
 * Cuts the text into lines, trims each and splits it at its first '=', so a value may itself hold
 * '='. The work is done on views into the caller's text; only what enters the map is copied.
 */
#include "search/glue_settings.h"

namespace gophertab {

namespace {

std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::map<std::string, std::string> SettingsFromText(std::string_view text) {
  std::map<std::string, std::string> settings;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    // A last line without a newline must leave text empty: npos + 1 wraps to 0, which would read
    // the same line for ever.
    text = end == std::string_view::npos ? std::string_view()
                                         : text.substr(end + 1);
    const size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || line[0] == ';' ||
        equals == std::string_view::npos) {
      continue;
    }
    const std::string_view name = Trimmed(line.substr(0, equals));
    std::string_view value = Trimmed(line.substr(equals + 1));
    // The length check keeps a lone quote, both first and last character, from passing as a pair.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') &&
        value.back() == value[0]) {
      value = value.substr(1, value.size() - 2);
    }
    if (!name.empty()) settings[std::string(name)] = std::string(value);
  }
  return settings;
}

}  // namespace gophertab
