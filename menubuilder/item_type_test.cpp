/*
 * Checks ItemTypeOf against a table of names, with at least one for each type letter.
 */
#include "menubuilder/item_type.h"

#include <gtest/gtest.h>

namespace gophertab {
namespace {

TEST(ItemTypeOfTest, ByExtensionLetterCaseIgnored) {
  struct Case {
    const char* name;
    char item_type;
  };
  // Edge cases: "src.tar.gz" counts only its last extension, "tar." has an empty one, and ".gif"
  // is all extension although nothing stands before the dot.
  const Case cases[] = {
      {"README.TXT", '0'}, {"notes.txt", '0'},  {"a.Md", '0'},
      {"LOGO.GIF", 'g'},   {"photo.jpeg", 'I'}, {"x.PNG", 'I'},
      {"index.html", 'h'}, {"INDEX.HTM", 'h'},  {"src.tar.gz", '5'},
      {"OLD.ZIP", '5'},    {"prog.exe", '9'},   {"README", '9'},
      {"tar.", '9'},       {".gif", 'g'},       {"00GOPHER.GOP", '9'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.item_type, ItemTypeOf(c.name)) << c.name;
  }
}

}  // namespace
}  // namespace gophertab
