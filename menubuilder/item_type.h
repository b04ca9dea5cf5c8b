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
// extension included. The table is in menumill's help and the README.
char ItemTypeOf(std::string_view file_name);

}  // namespace gophertab

#endif  // MENUBUILDER_ITEM_TYPE_H_
