// One line of a Gopher menu (RFC 1436), as every tool and the search glue
// write it, and the port that such a line names.

#ifndef COMMON_MENU_LINE_H_
#define COMMON_MENU_LINE_H_

#include <optional>
#include <string>
#include <string_view>

namespace gophertab {

class Environment;

// The port of every menu line when MYPORT is not set.
inline constexpr std::string_view kDefaultPort = "70";
// Ports run from 1 to this.
inline constexpr int kHighestPort = 65535;

// The parts of a MenuLine. None may hold TAB, CR or LF.
struct MenuLine {
  char item_type = '0';
  std::string_view display_text;
  std::string_view selector;
  std::string_view host;
  std::string_view port = kDefaultPort;
};

// Appends item type, display text, TAB, selector, TAB, host, TAB, port and
// CR LF to *menu; nothing is quoted or escaped.
void AppendMenuLine(const MenuLine& line, std::string* menu);

// True when host (MYIP) holds no control character (IsControlCharacter): a
// TAB, CR or LF in it would add fields or lines to every menu line it
// stands in.
bool FitsHost(std::string_view host);

// The port that text names, in decimal without leading zeros: text is made
// of digits only and its value is 1 to 65535. Anything else (the empty
// text, a sign, a blank) gives nullopt.
std::optional<std::string> PortFromText(std::string_view text);

// The value of MYPORT as PortFromText reads it: kDefaultPort when MYPORT is
// not set; nullopt when it is set to anything but a port.
std::optional<std::string> PortFromEnvironment(Environment& environment);

}  // namespace gophertab

#endif  // COMMON_MENU_LINE_H_
