// Field names and search words that hold quotes, semicolons, '%', '_',
// '*' and SQL fragments are stored and searched as plain text: they match
// exactly themselves, a prefix search for '%' or '_' finds only texts that
// begin with it, and nothing of the table is changed by a search.

#include <filesystem>
#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/testing/temp_dir.h"
#include "common/testing/test_tables.h"
#include "gtest/gtest.h"
#include "tests/process_harness.h"
#include "tests/reliability_support.h"

namespace gophertab::testing {
namespace {

// In key order (byte order).
const std::vector<std::string> kNames = {
    "%",     "%abc", "' OR '1'='1", "'); DROP TABLE records; --",
    "*star", "100%", "O'Brien",     "_x",
    "a;b",   "a_c",  "abc",         "ax",
};

class InjectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error_text;
    ASSERT_TRUE(LoadEngine(&error_text)) << error_text;
    dir_.MakeDirectory("bin");
    std::filesystem::copy_file(ProgramPath("Seekwell"),
                               dir_.PathOf("bin/Seekwell"));
    // The table made and filled by the tools themselves.
    dir_.WriteFile("T.QSL",
                   "\"NAME\",\"C\",40,0\r\n"
                   "\"it's\",\"C\",10,0\r\n"
                   "\"semi;colon\",\"N\",8,0\r\n"
                   "\"pct%\",\"C\",10,0\r\n"
                   "\"under_score\",\"C\",10,0\r\n"
                   "\"x');DROP TABLE records;--\",\"C\",10,0\r\n");
    const ProcessResult tabform = RunTool("Tabform", {"T"});
    ASSERT_EQ(0, tabform.exit_code) << tabform.out;
    std::string data;
    for (const std::string& name : kNames) {
      data += "\"" + name + "\",\"i\",1,\"p\",\"u\",\"x\"\r\n";
    }
    dir_.WriteFile("T.QED", data);
    const ProcessResult tabfill = RunTool("Tabfill", {"T"});
    ASSERT_EQ(0, tabfill.exit_code) << tabfill.err;
    stored_ = StoredRecords(dir_.PathOf("T"));
    ASSERT_EQ(kNames.size(), stored_.size());
  }

  ProcessResult RunTool(const std::string& name,
                        const std::vector<std::string>& args) {
    return RunProcess(ProgramPath(name), args,
                      {.working_directory = dir_.Path()});
  }

  // The NAME values that a search lists, in order, or its closing line.
  std::string Search(std::vector<std::string> words) {
    words.insert(words.begin(), "T");
    const int exit_code = RunProcess(dir_.PathOf("bin/Seekwell"), words,
                                     {.working_directory = dir_.Path()})
                              .exit_code;
    const std::string text = dir_.ReadFile("bin/RESULTS.TXT").value_or("");
    std::string found = "exit " + std::to_string(exit_code) + ":";
    size_t start = text.find("\r\n") + 2;
    while (start < text.size()) {
      const size_t end = text.find("\r\n", start);
      const std::string line = text.substr(start, end - start);
      if (line.starts_with("NAME        : ")) {
        found += " [" + line.substr(14) + "]";
      } else if (!line.empty() && line.find(" : ") == std::string::npos &&
                 line.find(": ") != 11) {
        found += " " + line;
      }
      start = end + 2;
    }
    return found;
  }

  TempDir dir_;
  std::vector<std::string> stored_;
};

TEST_F(InjectionTest, WordsAreSearchedAsPlainText) {
  struct Case {
    std::vector<std::string> words;
    std::string found;
  };
  const std::vector<Case> cases = {
      // A prefix search lists the first record that begins with the term
      // and those equal to it.
      {{"NAME", "%*"}, "exit 0: [%]"},
      {{"NAME", "%a*"}, "exit 0: [%abc]"},
      {{"NAME", "_*"}, "exit 0: [_x]"},
      {{"NAME", "a_c"}, "exit 0: [a_c]"},
      {{"NAME", "a_*"}, "exit 0: [a_c]"},
      {{"NAME", "%"}, "exit 0: [%]"},
      {{"NAME", "1*"}, "exit 0: [100%]"},
      {{"NAME", "O'Brien"}, "exit 0: [O'Brien]"},
      {{"NAME", "'", "OR", "'1'='1"}, "exit 0: [' OR '1'='1]"},
      {{"NAME", "');", "DROP", "TABLE", "records;", "--"},
       "exit 0: ['); DROP TABLE records; --]"},
      {{"NAME", "a;b"}, "exit 0: [a;b]"},
      {{"NAME", "a;*"}, "exit 0: [a;b]"},
      {{"NAME", "\\*star"}, "exit 1: PDOX:89 record not found"},
      // An exact search for a text no record holds, that a LIKE or GLOB
      // pattern would match.
      {{"NAME", "a%"}, "exit 1: PDOX:89 record not found"},
      {{"NAME", "a?c"}, "exit 1: PDOX:89 record not found"},
      // Field names: exactly as stored (letter case aside), never patterns.
      {{"it's", "i"},
       "exit 0: [%] [%abc] [' OR '1'='1] ['); DROP TABLE records; --] "
       "[*star] [100%] [O'Brien] [_x] [a;b] [a_c] [abc] [ax]"},
      {{"PCT%", "q"}, "exit 1: PDOX:89 record not found"},
      {{"pct_", "p"}, "exit 0: no such field \"pct_\""},
      {{"underXscore", "u"}, "exit 0: no such field \"underXscore\""},
      {{"%", "u"}, "exit 0: no such field \"%\""},
      {{"x');DROP", "x"}, "exit 0: no such field \"x');DROP\""},
      {{"x');DROP TABLE records;--", "x"},
       "exit 0: no such field \"x');DROP\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.found, Search(c.words)) << c.words[1];
  }
  EXPECT_EQ(stored_, StoredRecords(dir_.PathOf("T")));
}

// A number word that is not a number, however long, is reported as such and
// never searched for as 0.
TEST_F(InjectionTest, OverlongNumberIsIllegal) {
  // Regression: an error position past 65,535 wrapped to 0, "no error".
  const std::string word = std::string(65535, '0') + "x";
  ASSERT_EQ(0,
            RunProcess(dir_.PathOf("bin/Seekwell"), {"T", "semi;colon", word},
                       {.working_directory = dir_.Path()})
                .exit_code);
  EXPECT_EQ(
      "\t\tThe results of your last search\r\nillegal number: " + word + "\r\n",
      dir_.ReadFile("bin/RESULTS.TXT"));
}

// The same names and texts come back unchanged through Tabdump.
TEST_F(InjectionTest, DumpedAsPlainText) {
  const ProcessResult tabdump = RunTool("Tabdump", {"T"});
  ASSERT_EQ(0, tabdump.exit_code) << tabdump.err;
  EXPECT_EQ(
      "\"NAME\",\"C\",40,0\r\n\"it's\",\"C\",10,0\r\n\"semi;colon\",\"N\",8,"
      "0\r\n"
      "\"pct%\",\"C\",10,0\r\n\"under_score\",\"C\",10,0\r\n"
      "\"x');DROP TABLE records;--\",\"C\",10,0\r\n",
      dir_.ReadFile("T.QSL"));
  std::string data;
  for (const std::string& name : kNames) {
    data += "\"" + name + "\",\"i\",1,\"p\",\"u\",\"x\"\r\n";
  }
  EXPECT_EQ(data, dir_.ReadFile("T.QED"));
}

}  // namespace
}  // namespace gophertab::testing
