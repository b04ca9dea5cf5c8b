// The settings file of the search glue, /etc/default/gophertab: lines
// NAME=value, as systemd's EnvironmentFile= reads them, so that the
// package's menumill.service shares the file. A setting in the glue's
// environment wins over the file's.

#ifndef SEARCH_GLUE_SETTINGS_H_
#define SEARCH_GLUE_SETTINGS_H_

#include <map>
#include <string>
#include <string_view>

namespace gophertab {

// The file read when GOPHERTAB_SETTINGS does not name another ("" names
// none).
inline constexpr std::string_view kSettingsFile = "/etc/default/gophertab";

// The settings of text. A line holds NAME=value: blanks around the name and
// the value are dropped, and a value in matching single or double quotes
// loses them. Empty lines, lines beginning with '#' or ';', and lines
// without '=' give nothing; a later line for a name replaces an earlier.
std::map<std::string, std::string> SettingsFromText(std::string_view text);

}  // namespace gophertab

#endif  // SEARCH_GLUE_SETTINGS_H_
