/*
 * Writes Gopher menu lines into a string the caller owns, and checks separately the host and port
 * meant for them; the append itself checks nothing.
 */
#include "common/menu_line.h"

#include "common/ascii.h"
#include "common/platform/environment.h"

namespace gophertab {

void AppendMenuLine(const MenuLine& line, std::string* menu) {
  *menu += line.item_type;
  *menu += line.display_text;
  *menu += '\t';
  *menu += line.selector;
  *menu += '\t';
  *menu += line.host;
  *menu += '\t';
  *menu += line.port;
  *menu += "\r\n";
}

std::optional<std::string> PortFromText(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Tested after each digit, so value never exceeds 655359 and a long run of digits cannot
    // overflow int.
    if (value > kHighestPort) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  // Written anew from the number: "07070" gives "7070".
  return std::to_string(value);
}

bool FitsHost(std::string_view host) { return !HoldsControlCharacter(host); }

std::optional<std::string> PortFromEnvironment(Environment& environment) {
  const std::optional<std::string> text = environment.Variable("MYPORT");
  if (!text) return std::string(kDefaultPort);
  return PortFromText(*text);
}

}  // namespace gophertab
