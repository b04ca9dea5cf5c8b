/*
 * Checks whole menus, byte for byte, against text put together by small helpers. Menu runs the
 * calls in their order, NameSearch, AddResults for each chunk, then Finish, and leaves CountFound
 * out, so the naming lines expected here carry no record count.
 */
#include "search/answer_menu.h"

#include <gtest/gtest.h>

#include <string>

namespace gophertab {
namespace {

constexpr char kHeading[] = "\t\tThe results of your last search\r\n";
constexpr char kLink[] = "/cgi-bin/seekwell?R:0000000000000001-x.TXT";

std::string Info(const std::string& text) {
  return "i" + text + "\t\tgopher.example.org\t7070\r\n";
}

std::string LinkAndEnd() {
  return std::string("0Search Results\t") + kLink +
         "\tgopher.example.org\t7070\r\n.\r\n";
}

// One record of two fields; the empty line at its end is what makes it count.
std::string Block(int n) {
  return "NAME        : N" + std::to_string(n) + "\r\nCITY        : \r\n\r\n";
}

// The menu for a RESULTS.TXT fed in chunks of chunk_size bytes.
std::string Menu(const std::string& results, size_t chunk_size,
                 const std::string& words = "Smith") {
  AnswerMenu menu("gopher.example.org", "7070");
  menu.NameSearch("PEOPLE", "NAME", words);
  for (size_t at = 0; at < results.size(); at += chunk_size) {
    menu.AddResults(std::string_view(results).substr(at, chunk_size));
  }
  return menu.Finish(kLink);
}

TEST(AnswerMenuTest, NamesTheSearchShowsTheRecordsAndLinksToTheCopy) {
  const std::string results =
      kHeading + Block(1) + "NAME        : a\tb\x1b[2J\r\n\r\n";
  const std::string expected =
      Info("Search PEOPLE by NAME for \"van Dijk\"") +
      Info("NAME        : N1") + Info("CITY        : ") + Info("") +
      Info("NAME        : a b?[2J") + Info("") + LinkAndEnd();
  // With chunks of 1 byte each CR and its LF come in separate calls; 4096 takes the whole text in
  // one.
  for (size_t chunk_size : {1, 7, 4096}) {
    EXPECT_EQ(expected, Menu(results, chunk_size, "van \t Dijk")) << chunk_size;
  }
}

TEST(AnswerMenuTest, ClosingLineOfASearchWithoutMatchIsShown) {
  // No empty line follows the message, so it is shown without counting as a record.
  EXPECT_EQ(Info("Search PEOPLE by NAME for \"Smith\"") +
                Info("PDOX:89 record not found") + LinkAndEnd(),
            Menu(std::string(kHeading) + "PDOX:89 record not found\r\n", 5));
}

TEST(AnswerMenuTest, AtMostFiftyRecordsThenHowManyMore) {
  std::string results = kHeading;
  // Records 51 to 53 are held line by line and dropped at their empty lines, giving the count of
  // 3; the failure line comes after them and stays held until Finish.
  for (int n = 1; n <= 53; ++n) results += Block(n);
  results += "PDOX:-1 some failure\r\n";
  std::string expected = Info("Search PEOPLE by NAME for \"Smith\"");
  for (int n = 1; n <= 50; ++n) {
    expected += Info("NAME        : N" + std::to_string(n)) +
                Info("CITY        : ") + Info("");
  }
  expected += Info("and 3 more records in Search Results") +
              Info("PDOX:-1 some failure") + LinkAndEnd();
  EXPECT_EQ(expected, Menu(results, 100));

  // One record past the limit takes the singular wording.
  std::string fifty_one = kHeading;
  for (int n = 1; n <= 51; ++n) fifty_one += Block(n);
  EXPECT_NE(
      std::string::npos,
      Menu(fifty_one, 64).find(Info("and 1 more record in Search Results")));
}

TEST(AnswerMenuTest, LongWordsAreCutBeforeAUtf8Character) {
  // The two-byte character fills bytes 100 and 101, so a cut at 100 would split it; the text is
  // cut to 99 bytes instead.
  const std::string words = std::string(99, 'x') + "\xc3\xa9" + "tail";
  EXPECT_EQ(
      Info("Search PEOPLE by NAME for \"" + std::string(99, 'x') + "...\"") +
          LinkAndEnd(),
      Menu(kHeading, 10, words));
}

TEST(RefusalAnswerTest, OneTypeThreeLineThenTheEnd) {
  EXPECT_EQ("3search failed (Seekwell exit code 100)\t\tnull.host\t1\r\n.\r\n",
            RefusalAnswer("search failed (Seekwell exit code 100)"));
  // The CR inside the reason turns into '?', so the answer stays one line.
  EXPECT_EQ("3bad ? item\t\tnull.host\t1\r\n.\r\n",
            RefusalAnswer("bad \r item"));
}

}  // namespace
}  // namespace gophertab
