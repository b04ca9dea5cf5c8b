/*
 * Checks that a name from ResultCopyName is accepted by IsResultCopyName and gives its time back,
 * and that CopiesToRemove counts and returns only names of that form.
 */
#include "search/result_copies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gophertab {
namespace {

TEST(ResultCopyNameTest, TimeProcessTableFieldAndAHashOfTheWords) {
  const std::string name =
      ResultCopyName(0x5f1c2a3b4c5d6, 4242, "PEOPLE", "NAME", "van Dijk");
  // The digits, "PEOPLE", "NAME" and four '-' make 16 + 8 + 6 + 4 + 4 = 38 characters; the hash
  // adds 16 and the suffix 4.
  EXPECT_EQ("0005f1c2a3b4c5d6-00001092-PEOPLE-NAME-", name.substr(0, 38));
  EXPECT_EQ(38u + 16 + 4, name.size());
  EXPECT_TRUE(name.ends_with(".TXT"));
  EXPECT_TRUE(IsResultCopyName(name));
  EXPECT_EQ(0x5f1c2a3b4c5d6, ResultCopyMicros(name));
  // Words of any bytes give a name of safe characters; other words, another.
  const std::string odd =
      ResultCopyName(1, 1, "T", "F", "../\t\r\n$(x)\xff");
  EXPECT_TRUE(IsResultCopyName(odd));
  EXPECT_NE(ResultCopyName(1, 1, "T", "F", "a"),
            ResultCopyName(1, 1, "T", "F", "b"));
}

TEST(CopiesToRemoveTest, OldestFirstDownToTheBoundOthersUntouched) {
  // Listed in byte order, as CopiesToRemove needs: '.' sorts before the digits and 'R' after them.
  // The first and last entries are not copy names, so they neither count towards the bound nor
  // come back.
  const std::vector<std::string> names = {
      ".0000000000000001-tmp.TXT.tmp",
      ResultCopyName(1, 7, "T", "F", "a"),
      ResultCopyName(2, 7, "T", "F", "a"),
      ResultCopyName(3, 7, "T", "F", "a"),
      "README",
  };
  EXPECT_EQ(std::vector<std::string>({names[1]}), CopiesToRemove(names, 2));
  EXPECT_EQ(std::vector<std::string>({names[1], names[2], names[3]}),
            CopiesToRemove(names, 0));
  EXPECT_TRUE(CopiesToRemove(names, 3).empty());
}

}  // namespace
}  // namespace gophertab
