// The Gopher item type of a file's menu line under menumill -t, chosen by
// the file's extension.

#ifndef MENUBUILDER_ITEM_TYPE_H_
#define MENUBUILDER_ITEM_TYPE_H_

#include <string_view>

namespace gophertab {

inline constexpr char kTextItemType = '0';

// The item type for a file name, by the text after its last '.', ASCII
// letter case ignored: text '0', GIF 'g', other images 'I', HTML 'h',
// archives '5', and '9' (binary) for every other name, one without an
// extension included. The extensions are those of kItemTypeTable.
char ItemTypeOf(std::string_view file_name);

// The extensions of each type, as the help and the README show them.
inline constexpr std::string_view kItemTypeTable =
    "  0  text     TXT TEXT ASC MD CSV LOG NFO DIZ\n"
    "  g  GIF      GIF\n"
    "  I  image    JPG JPEG PNG BMP TIF TIFF WEBP ICO PCX\n"
    "  h  HTML     HTM HTML\n"
    "  5  archive  ZIP ARC ARJ LZH LHA ZOO TAR GZ TGZ BZ2 XZ 7Z RAR Z\n"
    "  9  binary   every other file\n";

}  // namespace gophertab

#endif  // MENUBUILDER_ITEM_TYPE_H_
