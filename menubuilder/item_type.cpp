/*
 * Finds a file's Gopher item type by comparing the capitals of its extension with a fixed table.
 * The table is searched from the front and the first equal name decides. Names that find no entry
 * share one fallback type, whether they lack a dot or have an unlisted extension.
 */
#include "menubuilder/item_type.h"

#include <array>
#include <string>

#include "common/text_routines.h"

namespace gophertab {

namespace {

struct Extension {
  // A small letter here would never match, since ItemTypeOf capitalizes the extension before
  // comparing.
  std::string_view name;  // In capitals.
  char item_type;
};

// Kept in step with the table in menumill's help and the README.
constexpr std::array kExtensions = {
    Extension{"TXT", '0'},  Extension{"TEXT", '0'}, Extension{"ASC", '0'},
    Extension{"MD", '0'},   Extension{"CSV", '0'},  Extension{"LOG", '0'},
    Extension{"NFO", '0'},  Extension{"DIZ", '0'},  Extension{"GIF", 'g'},
    Extension{"JPG", 'I'},  Extension{"JPEG", 'I'}, Extension{"PNG", 'I'},
    Extension{"BMP", 'I'},  Extension{"TIF", 'I'},  Extension{"TIFF", 'I'},
    Extension{"WEBP", 'I'}, Extension{"ICO", 'I'},  Extension{"PCX", 'I'},
    Extension{"HTM", 'h'},  Extension{"HTML", 'h'}, Extension{"ZIP", '5'},
    Extension{"ARC", '5'},  Extension{"ARJ", '5'},  Extension{"LZH", '5'},
    Extension{"LHA", '5'},  Extension{"ZOO", '5'},  Extension{"TAR", '5'},
    Extension{"GZ", '5'},   Extension{"TGZ", '5'},  Extension{"BZ2", '5'},
    Extension{"XZ", '5'},   Extension{"7Z", '5'},   Extension{"RAR", '5'},
    Extension{"Z", '5'},
};

constexpr char kBinaryItemType = '9';

}  // namespace

char ItemTypeOf(std::string_view file_name) {
  // Only the last dot counts: "src.tar.gz" is looked up as "GZ". A name ending in a dot leaves an
  // empty extension, which equals no entry.
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return kBinaryItemType;
  const std::string extension = UpperCaseText(file_name.substr(dot + 1));
  for (const Extension& known : kExtensions) {
    if (known.name == extension) return known.item_type;
  }
  return kBinaryItemType;
}

}  // namespace gophertab
