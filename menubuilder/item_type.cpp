/*
 * Maps a file name to its Gopher type letter and prints the mapping as help text. ItemTypeOf and
 * ItemTypeTableText both read kItemTypeTable and keep no state, so a row added there changes the
 * lookup and the help together. Both rely on the last row being the one without extensions.
 */
#include "menubuilder/item_type.h"

#include <algorithm>

#include "common/text_routines.h"

namespace gophertab {

namespace {

// Whether extensions, words separated by single blanks, holds word.
bool HoldsWord(std::string_view extensions, std::string_view word) {
  while (!extensions.empty()) {
    // At the last word find gives npos; the two min calls turn that into the end of the text,
    // since remove_prefix past the size is undefined.
    const size_t blank = std::min(extensions.find(' '), extensions.size());
    if (extensions.substr(0, blank) == word) return true;
    extensions.remove_prefix(std::min(blank + 1, extensions.size()));
  }
  return false;
}

}  // namespace

char ItemTypeOf(std::string_view file_name) {
  const ItemTypeRow& every_other = kItemTypeTable.back();
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return every_other.item_type;
  // The table is in capitals, so "notes.txt" is looked up as "TXT".
  const std::string extension = UpperCaseText(file_name.substr(dot + 1));
  if (extension.empty()) return every_other.item_type;
  for (const ItemTypeRow& row : kItemTypeTable) {
    if (HoldsWord(row.extensions, extension)) return row.item_type;
  }
  return every_other.item_type;
}

std::string ItemTypeTableText(std::string_view indent, size_t width) {
  size_t kind_width = 0;
  for (const ItemTypeRow& row : kItemTypeTable) {
    kind_width = std::max(kind_width, row.kind.size());
  }
  // indent, type, two blanks, kind, two blanks.
  const size_t column = indent.size() + 1 + 2 + kind_width + 2;
  std::string text;
  for (const ItemTypeRow& row : kItemTypeTable) {
    text += indent;
    text += row.item_type;
    text += "  ";
    text += row.kind;
    text.append(kind_width - row.kind.size() + 2, ' ');
    std::string_view words =
        row.extensions.empty() ? kEveryOtherFile : row.extensions;
    size_t at = column;
    bool first = true;
    while (!words.empty()) {
      const size_t blank = std::min(words.find(' '), words.size());
      const std::string_view word = words.substr(0, blank);
      words.remove_prefix(std::min(blank + 1, words.size()));
      // The 1 is the blank before the word. With 15 columns of indent the extensions start at 27;
      // in the archive row "7Z" ends at 71, and 71 + 1 + 3 passes 72, so "RAR" starts a new line.
      // A word first on its line is never wrapped, however long.
      if (!first && at + 1 + word.size() > width) {
        text += '\n';
        text.append(column, ' ');
        at = column;
        first = true;
      }
      if (!first) {
        text += ' ';
        ++at;
      }
      text += word;
      at += word.size();
      first = false;
    }
    text += '\n';
  }
  return text;
}

}  // namespace gophertab
