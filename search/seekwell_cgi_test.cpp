/*
 * Runs the glue in the test's own process against real tables in a scratch directory and checks
 * the three things it leaves behind: the bytes sent, the log and the copies kept. The fixture sets
 * up a working site in a fake environment; each test changes what it needs and calls Glue, which
 * performs one request and returns its exit code, answer and log. Environment and directories last
 * from one Glue call to the next within a test, so a search can be followed by a fetch of its
 * copy, and a test that loops over cases must allow for what earlier ones left.
 */
#include "search/seekwell_cgi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/testing/test_tables.h"
#include "common/testing/tool_fixture.h"
#include "search/result_copies.h"

namespace gophertab::testing {
namespace {

// The first line of every copy these tests read in full. It is 35 bytes (two tabs, 31 of text, CR
// LF), a number the size test below counts with.
constexpr char kHeading[] = "\t\tThe results of your last search\r\n";

// One menu line of type "i". Its host and port repeat the MYIP and MYPORT that the fixture sets,
// so a test that changes either must spell the line out.
std::string Info(const std::string& text) {
  return "i" + text + "\t\t192.0.2.7\t7070\r\n";
}

// The whole answer to a refused request: the type "3" line, which points at no real host, and the
// lone dot that ends a Gopher menu.
std::string Refusal(const std::string& reason) {
  return "3" + reason + "\t\tnull.host\t1\r\n.\r\n";
}

// The visitor's connection: what the glue sends.
class AnswerFile : public WritableFile {
 public:
  // Appends, so an answer sent in several writes is compared as one string. Neither this nor the
  // other operations ever fail, so these tests do not reach the paths of a broken connection.
  bool Write(std::string_view data, FileError*) override {
    bytes += data;
    return true;
  }
  bool Sync(FileError*) override { return true; }
  bool Close(FileError*) override { return true; }
  bool SetMode(int, FileError*) override { return true; }
  bool SetModified(int64_t, FileError*) override { return true; }
  std::string bytes;
};

struct GlueRun {
  int exit_code;
  std::string answer;
  std::string log;  // The console's lines: the system log's entries.
};

class SeekwellCgiTest : public ToolFixture {
 protected:
  // A complete, valid setup, so that a test has to break only the one thing it is about. The empty
  // GOPHERTAB_SETTINGS keeps a settings file installed on the test machine from filling in what a
  // test leaves unset.
  SeekwellCgiTest() {
    dir_.MakeDirectory("tables");
    dir_.MakeDirectory("results");
    // Two records share a NAME and differ in CITY, which gives a search with two matches; "Nova"
    // gives one with a single match.
    MakeTable(dir_.PathOf("tables/T"), {{"NAME", "A20"}, {"CITY", "A20"}}, 2,
              {{"Berg", "Oslo"}, {"Berg", "Turin"}, {"Nova", "Lyon"}});
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{
             {"GOPHERTAB_SETTINGS", ""},
             {"GOPHERTAB_TABLES", dir_.PathOf("tables")},
             {"GOPHERTAB_RESULTS", dir_.PathOf("results")},
             {"MYIP", "192.0.2.7"},
             {"MYPORT", "7070"},
             {"SCRIPT_NAME", "/cgi-bin/seekwell"}}) {
      environment_.SetVariable(name, value);
    }
  }

  // Performs one request with an answer and a log of its own. It overwrites QUERY_STRING and
  // SEARCHREQUEST in environment_ and leaves them set, so a value that a test gave either of them
  // beforehand is lost; pass it as an argument instead.
  GlueRun Glue(const std::string& query, const std::string& words) {
    environment_.SetVariable("QUERY_STRING", query);
    environment_.SetVariable("SEARCHREQUEST", words);
    FakeTerminal log(false);
    AnswerFile answer;
    const int exit_code = RunInContext(
        {}, [&](ToolContext& context) { RunSeekwellCgi(context, answer); },
        &log);
    return {exit_code, answer.bytes, log.Transcript()};
  }

  // Everything in the results directory, whatever its name. CopyNames keeps only the names that
  // IsResultCopyName accepts, so other files there do not disturb the counts.
  std::vector<std::string> Copies() const { return dir_.List("results"); }
  std::vector<std::string> CopyNames() const {
    std::vector<std::string> names;
    for (const std::string& name : Copies()) {
      if (IsResultCopyName(name)) names.push_back(name);
    }
    return names;
  }
};

TEST_F(SeekwellCgiTest, ASearchAnswersItsRecordsAndALinkToItsCopy) {
  const GlueRun search = Glue("T NAME", "Berg");
  ASSERT_EQ(0, search.exit_code) << search.log;
  EXPECT_EQ("", search.log);
  // Must stop the test on failure, since the next line takes the first name.
  ASSERT_EQ(1u, CopyNames().size());
  const std::string copy = CopyNames()[0];
  EXPECT_EQ(ResultCopyName(1, 4242, "T", "NAME", "Berg"), copy);
  // The menu opens with the count, shows each field as an "i" line with its name padded to 12
  // columns, and puts an empty line after each record. The link repeats SCRIPT_NAME before the
  // "?R:".
  EXPECT_EQ(Info("Search T by NAME for \"Berg\": 2 records found") +
                Info("NAME        : Berg") + Info("CITY        : Oslo") +
                Info("") + Info("NAME        : Berg") +
                Info("CITY        : Turin") + Info("") +
                "0Search Results\t/cgi-bin/seekwell?R:" + copy +
                "\t192.0.2.7\t7070\r\n.\r\n",
            search.answer);
  // The copy is plain text, not a menu: a heading instead of the count, no item types, and no dot
  // at the end.
  const std::string records =
      std::string(kHeading) +
      "NAME        : Berg\r\nCITY        : Oslo\r\n\r\n"
      "NAME        : Berg\r\nCITY        : Turin\r\n\r\n";
  EXPECT_EQ(records, dir_.ReadFile("results/" + copy));
  // Follows the link as a visitor would and expects the bytes of the file unchanged.
  const GlueRun fetch = Glue("R:" + copy, "R:" + copy);
  EXPECT_EQ(0, fetch.exit_code);
  EXPECT_EQ(records, fetch.answer);
}

TEST_F(SeekwellCgiTest, RefusedRequestsAnswerOneTypeThreeLineAndLogTheReason) {
  // Carries a table's file name but not its content, so the lookup succeeds and the opening fails.
  // That separates "is not a table" from "no such table".
  dir_.WriteFile("tables/JUNK.DB", "not a table\n");
  struct Case {
    std::string query;
    std::vector<std::pair<std::string, std::string>> set;
    std::vector<std::string> unset;
    std::string reason;
  };
  // Apart from the bad items and missing tables, each case breaks one setting. MYIP has
  // SERVER_NAME as its fallback, so both are unset there, and 1025 bytes of words is one more than
  // the limit.
  const Case cases[] = {
      {"../tables/T NAME",
       {},
       {},
       "bad search item: the selector must end in ?TABLE FIELD"},
      {"R:../search/RESULTS.TXT",
       {},
       {},
       "bad search item: the selector must end in ?TABLE FIELD"},
      {"T NAME",
       {},
       {"GOPHERTAB_TABLES"},
       "search not set up: GOPHERTAB_TABLES is not set"},
      {"T NAME",
       {},
       {"GOPHERTAB_RESULTS"},
       "search not set up: GOPHERTAB_RESULTS is not set"},
      {"T NAME",
       {{"MYPORT", "70000"}},
       {},
       "search not set up: MYPORT is not a port from 1 to 65535"},
      {"T NAME",
       {{"GOPHERTAB_TABLES", dir_.PathOf("none")}},
       {},
       "search not set up: cannot enter " + dir_.PathOf("none") +
           "/: No such file or directory"},
      {"T NAME",
       {},
       {"MYIP", "SERVER_NAME"},
       "search not set up: MYIP is not set or holds a control character"},
      {"T NAME",
       {{"MYIP", "192.0.2.7\r"}},
       {},
       "search not set up: MYIP is not set or holds a control character"},
      {"T NAME",
       {{"SEARCHREQUEST", std::string(1025, 'w')}},
       {},
       "search refused: more than 1024 bytes of words"},
      {"T NAME",
       {{"GOPHERTAB_RESULTS_MIB", "0"}},
       {},
       "search not set up: GOPHERTAB_RESULTS_MIB is not a number from 1 to "
       "1048576"},
      {"T NAME",
       {{"GOPHERTAB_RESULTS_MIB", "12k"}},
       {},
       "search not set up: GOPHERTAB_RESULTS_MIB is not a number from 1 to "
       "1048576"},
      // A search item whose table or field the site does not have is the
      // site's fault, not an empty result.
      {"NOSUCH NAME", {}, {}, "search failed: no such table: NOSUCH"},
      {"T NOFIELD", {}, {}, "search failed: no such field \"NOFIELD\""},
      {"JUNK NAME", {}, {}, "search failed: JUNK is not a table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // Taken before the case's changes and put back after its request; without it an unset
    // GOPHERTAB_TABLES would make every later case fail for the wrong reason.
    FakeEnvironment saved = environment_;
    for (const auto& [name, value] : c.set)
      environment_.SetVariable(name, value);
    for (const std::string& name : c.unset) environment_.UnsetVariable(name);
    // Glue sets SEARCHREQUEST itself and would replace the value set just above with "Berg", so a
    // case's own words travel as the argument. This looks at the first entry of set only; put
    // SEARCHREQUEST there.
    const bool words_set = !c.set.empty() && c.set[0].first == "SEARCHREQUEST";
    const GlueRun result =
        Glue(c.query, words_set ? c.set[0].second : std::string("Berg"));
    environment_ = saved;
    EXPECT_EQ(1, result.exit_code);
    EXPECT_EQ(Refusal(c.reason), result.answer);
    // The log holds the same reason as the answer and nothing else.
    EXPECT_EQ(c.reason + "\n", result.log);
  }
  // Checked once after all cases, so it also covers the searches that got as far as a table and
  // then failed.
  EXPECT_TRUE(CopyNames().empty());
}

// Why a table cannot be opened, where it is not what the table holds, goes
// into the log only: the visitor sees no file of the server's.
// Regression: the log said only that the table was not a table.
TEST_F(SeekwellCgiTest, TheReasonATableCannotBeOpenedIsLoggedOnly) {
  // The table itself is sound; only the foreign journal written next to it keeps it from being
  // opened.
  MakeTable(dir_.PathOf("tables/J"), {{"NAME", "A20"}}, 1, {{"Berg"}});
  dir_.WriteFile("tables/J.DB-journal", "a journal of another program");
  const GlueRun result = Glue("J NAME", "Berg");
  EXPECT_EQ(1, result.exit_code);
  EXPECT_EQ(Refusal("search failed: J is not a table"), result.answer);
  // Two entries: first the cause with its full path, then the line the visitor also got, which
  // names the table alone.
  EXPECT_EQ(dir_.PathOf("tables/J.DB-journal") +
                " beside the table: it is not ours; move it away if the "
                "table is sound\n"
                "search failed: J is not a table\n",
            result.log);
}

// Regression: root running the glue ran a program and followed links that
// the server's user had planted in the glue's folders.
TEST_F(SeekwellCgiTest, AsRootItRefusesBeforeTouchingAnyFile) {
  environment_.SetEffectiveUserId(0);
  const GlueRun result = Glue("T NAME", "Berg");
  EXPECT_EQ(1, result.exit_code);
  const std::string reason =
      "search refused: seekwell-cgi does not run as root";
  EXPECT_EQ(Refusal(reason), result.answer);
  EXPECT_EQ(reason + "\n", result.log);
  // Copies rather than CopyNames, so that a file of any name would be noticed.
  EXPECT_TRUE(Copies().empty());
  // The tables were made through dir_, so whatever appears in the log of files_ would come from
  // the glue.
  EXPECT_TRUE(files_.Log().empty());
}

TEST_F(SeekwellCgiTest, NoMatchAnEmptyTableAndAnIllegalNumberAreAnswers) {
  MakeTable(dir_.PathOf("tables/N"), {{"NAME", "A20"}, {"AGE", "N"}}, 1,
            {{"Berg", "41"}});
  MakeTable(dir_.PathOf("tables/EMPTY"), {{"NAME", "A20"}}, 1);
  struct Case {
    std::string query;
    std::string words;
    std::string answer;  // Up to the link, or the whole answer.
    bool linked;         // A copy is kept and linked.
  };
  // The common start of the first line without a count, because only the searches without "=" add
  // one after the words.
  const std::string zed = "Search T by NAME for \"Zed\"";
  const std::string empty = "Search EMPTY by NAME for \"Berg\"";
  const std::string abc = "Search N by AGE for \"abc\"";
  const Case cases[] = {
      // Seekwell's own search ("=") answers as Seekwell lists.
      {"T NAME =", "Zed", Info(zed) + Info("PDOX:89 record not found"), true},
      // Regression: answered "search failed: PDOX:103 no current record".
      {"EMPTY NAME =", "Berg", Info(empty) + Info("PDOX:89 record not found"),
       true},
      {"N AGE =", "abc", Info(abc) + Info("illegal number: abc"), true},
      // The visitor's search counts, and links nothing when it found none.
      {"T NAME", "Zed", Info(zed + ": no records found") + ".\r\n", false},
      {"EMPTY NAME", "Berg", Info(empty + ": no records found") + ".\r\n",
       false},
      {"N AGE", "abc", Info(abc) + Info("illegal number: abc") + ".\r\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // Earlier cases leave their copies in place, so each case is measured against the number just
    // before it: one more if linked, the same if not.
    const size_t copies = CopyNames().size();
    const GlueRun result = Glue(c.query, c.words);
    EXPECT_EQ(0, result.exit_code) << result.log;
    EXPECT_EQ("", result.log);
    if (c.linked) {
      // Only the start is compared, as the rest of the link holds the copy's name.
      EXPECT_TRUE(result.answer.starts_with(c.answer + "0Search Results\t"))
          << result.answer;
      EXPECT_EQ(copies + 1, CopyNames().size());
    } else {
      EXPECT_EQ(c.answer, result.answer);
      EXPECT_EQ(copies, CopyNames().size());
    }
  }
  // Looks at all names, because a leftover that starts with ".copy." is not meant to pass for a
  // result copy and CopyNames could miss it.
  const std::vector<std::string> left = Copies();
  EXPECT_TRUE(std::none_of(
      left.begin(), left.end(),
      [](const std::string& name) { return name.starts_with(".copy."); }));
}

TEST_F(SeekwellCgiTest, TheVisitorsSearchFoldsCaseAndAccentsAndCounts) {
  // "Müller" and "Mullerova" tell a whole match from a prefix match once accents are folded, and
  // only "Müller" has a date.
  MakeTable(dir_.PathOf("tables/P"), {{"NAME", "A20"}, {"BORN", "D"}}, 1,
            {{"Müller", "1979-05-05"}, {"Mullerova", ""}, {"Berg", ""}});
  struct Case {
    std::string query;
    std::string words;
    std::string first_line;
    std::string names;  // The NAME lines of the answer.
  };
  // Without "*" the words must match the whole field: "MULLER" finds Müller but not Mullerova, and
  // "bergg" does not find Berg. Names are expected in the order of the answer, where Mullerova
  // comes first although it was added second.
  const Case cases[] = {
      {"P NAME", "MULLER", "\"MULLER\": 1 record found", "Müller"},
      {"P NAME", "mull*", "\"mull*\": 2 records found", "Mullerova|Müller"},
      {"P NAME", "bergg", "\"bergg\": no records found", ""},
      {"P BORN", "05 May 1979", "\"05 May 1979\": 1 record found", "Müller"},
      {"P BORN", "19790505", "\"19790505\": 1 record found", "Müller"},
      // Seekwell's own search: case counts, no count.
      {"P NAME =", "MULLER", "\"MULLER\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query + " " + c.words);
    const GlueRun result = Glue(c.query, c.words);
    EXPECT_EQ(0, result.exit_code) << result.log;
    // The field is what follows "P " up to the next space. For "P NAME =" that space is at 6,
    // giving 4 characters; for "P NAME" there is none, and substr cuts the huge length at the end
    // of the string.
    const std::string field = c.query.substr(2, c.query.find(' ', 2) - 2);
    // Info adds the tabs right after the text, so the last case also proves that no count follows
    // the words.
    EXPECT_TRUE(result.answer.starts_with(
        Info("Search P by " + field + " for " + c.first_line)))
        << result.answer;
    // Collects the NAME values, joined by "|". The searched-for start of a line is 15 bytes long,
    // hence at + 15, and the value ends at the tab before the empty selector. Stepping at by one
    // keeps find from returning the same line again.
    std::string names;
    for (size_t at = 0;
         (at = result.answer.find("iNAME        : ", at)) != std::string::npos;
         ++at) {
      const size_t start = at + 15;
      names +=
          (names.empty() ? "" : "|") +
          result.answer.substr(start, result.answer.find('\t', start) - start);
    }
    EXPECT_EQ(c.names, names);
  }
}

TEST_F(SeekwellCgiTest, TheSettingsFileGivesWhatTheEnvironmentLeavesUnset) {
  // Also exercises the syntax: a comment line, spaces around "=", a quoted number, and a setting
  // that is ignored.
  dir_.WriteFile("gophertab",
                 "# The settings of the package.\n"
                 "GOPHERTAB_TABLES=" +
                     dir_.PathOf("tables") +
                     "\n"
                     "GOPHERTAB_SEEKWELL=/var/lib/gophertab/search/Seekwell\n"
                     "GOPHERTAB_RESULTS = " +
                     dir_.PathOf("results") +
                     "\n"
                     "GOPHERTAB_RESULTS_MIB=\"16\"\n"
                     "MYIP=192.0.2.7\n"
                     "MYPORT=7070\n");
  // The fixture set these four, and the environment takes precedence, so the file would not be
  // consulted for them otherwise.
  for (const char* name :
       {"GOPHERTAB_TABLES", "GOPHERTAB_RESULTS", "MYIP", "MYPORT"}) {
    environment_.UnsetVariable(name);
  }
  environment_.SetVariable("GOPHERTAB_SETTINGS", dir_.PathOf("gophertab"));
  const GlueRun search = Glue("T NAME", "Nova");
  ASSERT_EQ(0, search.exit_code) << search.log;
  EXPECT_TRUE(search.answer.starts_with(
      Info("Search T by NAME for \"Nova\": 1 record found") +
      Info("NAME        : Nova")))
      << search.answer;

  // The environment wins.
  environment_.SetVariable("MYPORT", "7071");
  const GlueRun port = Glue("T NAME", "Nova");
  ASSERT_EQ(0, port.exit_code) << port.log;
  EXPECT_TRUE(port.answer.starts_with(
      "iSearch T by NAME for \"Nova\": 1 record found\t\t192.0.2.7\t7071\r\n"))
      << port.answer;

  // A settings file that is not there gives nothing; one that cannot be
  // read is refused.
  environment_.SetVariable("GOPHERTAB_SETTINGS", dir_.PathOf("none"));
  // The four settings other than MYPORT are still unset, so with no file to supply them the tables
  // directory is the first one missed.
  EXPECT_EQ(Refusal("search not set up: GOPHERTAB_TABLES is not set"),
            Glue("T NAME", "Nova").answer);
  // A directory exists but cannot be read as a file, which must be reported rather than treated
  // like the absent file above.
  environment_.SetVariable("GOPHERTAB_SETTINGS", dir_.PathOf("tables"));
  EXPECT_EQ(Refusal("search not set up: cannot read " + dir_.PathOf("tables") +
                    ": Is a directory"),
            Glue("T NAME", "Nova").answer);
}

TEST_F(SeekwellCgiTest, OnlyACopyOfTheGluesOwnIsSent) {
  // A well-formed name with no file behind it, so the request passes the check of the item and
  // fails only when the copy is opened.
  const std::string gone = ResultCopyName(1, 1, "T", "NAME", "x");
  const GlueRun missing = Glue("R:" + gone, "R:" + gone);
  EXPECT_EQ(1, missing.exit_code);
  // No type "3" and no closing dot here: the link is of type 0, so the visitor's client shows the
  // reply as text.
  EXPECT_EQ("This search result is no longer kept: please search again.\r\n",
            missing.answer);
  EXPECT_EQ("no result copy " + dir_.PathOf("results/" + gone) +
                ": No such file or directory\n",
            missing.log);

  // Regression: a link planted under a copy's name was followed.
  dir_.WriteFile("secret", "root's own\r\n");
  // The target exists and is readable, so a refusal can only come from the link itself. The
  // different log line below confirms that it was not simply taken for a missing file.
  ASSERT_EQ(0, ::symlink(dir_.PathOf("secret").c_str(),
                         dir_.PathOf("results/" + gone).c_str()));
  const GlueRun link = Glue("R:" + gone, "R:" + gone);
  EXPECT_EQ(1, link.exit_code);
  EXPECT_EQ("This search result is no longer kept: please search again.\r\n",
            link.answer);
  EXPECT_EQ("no result copy " + dir_.PathOf("results/" + gone) +
                ": not a regular file of this user\n",
            link.log);
}

// Regression: a search matching 300,000 records wrote a 62 MB copy.
TEST_F(SeekwellCgiTest, ACopyStopsAtAWholeRecordBefore4MiBAndSaysHowManyMore) {
  std::vector<std::vector<std::string>> records;
  // At 103 bytes each the records come to 6,180,000 bytes, well over the limit. The number at the
  // end of each note has five digits up to 59999, so every note is 65 bytes and all blocks are
  // equally long.
  for (int i = 0; i < 60'000; ++i) {
    char note[80];
    std::snprintf(note, sizeof note, "%s%05d", std::string(60, 'c').c_str(), i);
    records.push_back({"Berg", note});
  }
  MakeTable(dir_.PathOf("tables/BIG"), {{"NAME", "A20"}, {"NOTE", "A80"}}, 0,
            records);
  const GlueRun search = Glue("BIG NAME", "Berg");
  ASSERT_EQ(0, search.exit_code) << search.log;
  ASSERT_EQ(1u, CopyNames().size());
  const std::string copy = *dir_.ReadFile("results/" + CopyNames()[0]);
  const std::string block_end = "\r\n\r\n";
  ASSERT_LE(copy.size(), 4u * 1024 * 1024);
  // Each record block is 14 + 4 + 2, 14 + 65 + 2 and 2 bytes.
  const size_t block = 103;
  // Takes off the 35 bytes of heading and 128 that stay free for the closing line: 4194141 / 103
  // gives 40719 whole records and leaves 19281 unlisted.
  const size_t listed = (4 * 1024 * 1024 - 128 - 35) / block;
  EXPECT_EQ(35 + listed * block + NotListedLine(60'000 - listed).size() + 2,
            copy.size());
  // The empty line right before the closing line shows that the last record was written to its
  // end.
  EXPECT_TRUE(
      copy.ends_with(block_end + NotListedLine(60'000 - listed) + "\r\n"));
  // The menu must tell the visitor too, not only the copy.
  EXPECT_NE(search.answer.find(Info(NotListedLine(60'000 - listed))),
            std::string::npos);
}

}  // namespace
}  // namespace gophertab::testing
