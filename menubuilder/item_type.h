// The Gopher item type of a file's menu line under menumill -t, chosen by
// the file's extension. The one table of types (kItemTypeTable) is what
// ItemTypeOf reads and what menumill's help shows; a test holds the manual
// page and the README to it.

#ifndef MENUBUILDER_ITEM_TYPE_H_
#define MENUBUILDER_ITEM_TYPE_H_

#include <array>
#include <string>
#include <string_view>

namespace gophertab {

inline constexpr char kTextItemType = '0';

// One item type and the extensions that give it.
struct ItemTypeRow {
  char item_type;
  std::string_view kind;        // For a reader: "text", "GIF", "image".
  std::string_view extensions;  // In capitals, one blank between two.
};

// In the order shown. The last row, with no extensions, is the type of
// every other name, one without an extension included.
inline constexpr std::array kItemTypeTable = {
    ItemTypeRow{'0', "text", "TXT TEXT ASC MD CSV LOG NFO DIZ"},
    ItemTypeRow{'g', "GIF", "GIF"},
    ItemTypeRow{'I', "image", "JPG JPEG PNG BMP TIF TIFF WEBP ICO PCX"},
    ItemTypeRow{'h', "HTML", "HTM HTML"},
    ItemTypeRow{'5', "archive",
                "ZIP ARC ARJ LZH LHA ZOO TAR GZ TGZ BZ2 XZ 7Z RAR Z"},
    ItemTypeRow{'9', "binary", ""},
};

// What the last row's extensions are shown as.
inline constexpr std::string_view kEveryOtherFile = "every other file";

// The item type for a file name, by the text after its last '.', ASCII
// letter case ignored, as kItemTypeTable gives it.
char ItemTypeOf(std::string_view file_name);

// kItemTypeTable as lines of text, each ended by "\n" and begun by indent:
// the type, two blanks, the kind padded to the longest, two blanks, then
// the extensions (kEveryOtherFile for the last row), wrapped before a line
// would pass width columns, the rest in the extensions' column.
std::string ItemTypeTableText(std::string_view indent, size_t width);

}  // namespace gophertab

#endif  // MENUBUILDER_ITEM_TYPE_H_
