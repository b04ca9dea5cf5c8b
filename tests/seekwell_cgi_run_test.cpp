// The search glue as a process, as a Gopher server runs it: its settings
// and the visitor's request in the environment, a copy of the built
// Seekwell in a directory of its own, the answer on standard output and
// its log on standard error.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "common/testing/test_tables.h"
#include "search/result_copies.h"
#include "tests/process_harness.h"

namespace gophertab::testing {
namespace {

namespace fs = std::filesystem;

// The kept copy begins with this heading, while the menu sent to the visitor opens with its own
// "Search T by NAME" line instead.
constexpr char kHeading[] = "\t\tThe results of your last search\r\n";

// A type "i" menu line with an empty selector. The host and port are the MYIP and MYPORT that Glue
// sets, so the two places must change together. Info("") is the blank line that ends a record in
// the menu.
std::string Info(const std::string& text) {
  return "i" + text + "\t\t192.0.2.7\t7070\r\n";
}

// The whole answer to a refused or failed search: one type "3" line.
std::string Refusal(const std::string& reason) {
  // The host and port are fixed words rather than settings, so the same line can answer a request
  // whose MYIP or MYPORT was itself refused. The lone dot ends the answer.
  return "3" + reason + "\t\tnull.host\t1\r\n.\r\n";
}

// Runs the glue against small tables and a private Seekwell, then compares exit code, both output
// streams and the files left behind. GoogleTest builds a new fixture object for each test, so a
// changed glue_ in one test does not reach the next.
class SeekwellCgiTest : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so dir_ can be used here although it is
  // declared at the end of the class.
  SeekwellCgiTest() {
    for (const char* name : {"tables", "search", "results"}) {
      dir_.MakeDirectory(name);
    }
    // Seekwell writes its result files beside itself, so it needs a directory of the test's own.
    // The bytes equal those of the built program, so the glue finds nothing to renew and its log
    // stays empty in an ordinary run.
    fs::copy_file(ProgramPath("Seekwell"), dir_.PathOf("search/Seekwell"));
    // The key covers both fields: with NAME alone as key, the two Berg records would have the same
    // key. Key order puts Oslo before Turin, which is the order the listings are compared in.
    MakeTable(dir_.PathOf("tables/T"), {{"NAME", "A20"}, {"CITY", "A20"}}, 2,
              {{"Berg", "Oslo"}, {"Berg", "Turin"}, {"Nova", "Lyon"}});
  }

  // The glue run with the settings, the request and extra variables.
  ProcessResult Glue(const std::string& query, const std::string& words,
                     std::vector<std::pair<std::string, std::string>> extra = {},
                     std::vector<std::string> unset = {}) {
    // The environment is built in three steps: defaults, then extra in place of a default of the
    // same name, then unset, which wins over both. The glue gets no arguments, so all it learns of
    // the request comes from here.
    ProcessOptions options;
    options.set_variables = {
        {"GOPHERTAB_SETTINGS", ""},  // Not the machine's settings file.
        {"GOPHERTAB_TABLES", dir_.PathOf("tables")},
        {"GOPHERTAB_SEEKWELL", dir_.PathOf("search/Seekwell")},
        {"GOPHERTAB_RESULTS", dir_.PathOf("results")},
        {"MYIP", "192.0.2.7"},
        {"MYPORT", "7070"},
        {"SCRIPT_NAME", "/cgi-bin/seekwell"},
        {"QUERY_STRING", query},
        {"SEARCHREQUEST", words},
    };
    // The old entry is erased before the new one is added, so that a name does not stand in the
    // list twice with two values.
    for (auto& variable : extra) {
      std::erase_if(options.set_variables, [&](const auto& set) {
        return set.first == variable.first;
      });
      options.set_variables.push_back(variable);
    }
    // A name must not be both set and unset, so the default goes from the list as well as being
    // named in unset_variables.
    std::erase_if(options.set_variables, [&](const auto& variable) {
      return std::find(unset.begin(), unset.end(), variable.first) !=
             unset.end();
    });
    // This must follow the erase above, whose lambda still reads unset; after the move its content
    // can no longer be relied on.
    options.unset_variables = std::move(unset);
    return RunProcess(glue_, {}, options);
  }

  // Runs a copy of the glue with no installed Seekwell beside it, which
  // then leaves GOPHERTAB_SEEKWELL as it finds it.
  void RunGlueWithoutInstalledSeekwell() {
    dir_.MakeDirectory("cgi-bin");
    // glue_ stays changed for the rest of the test, so call this before Glue. Tests that put a
    // shell script in Seekwell's place need it: a glue that stands beside the built program would
    // first replace the script with that program, as the last test shows for "an older program".
    glue_ = dir_.PathOf("cgi-bin/seekwell");
    fs::copy_file(ProgramPath("seekwell-cgi"), glue_);
  }

  // The copy names in the results directory.
  std::vector<std::string> Copies() const { return dir_.List("results"); }

  TempDir dir_;
  std::string glue_ = ProgramPath("seekwell-cgi");
};

TEST_F(SeekwellCgiTest, SearchAnswersAMenuWhoseLinkSendsThisSearchsRecords) {
  // The child inherits this umask, under which a file created with mode 0644 would get 0600. The
  // mode check below therefore shows that the copy is made readable for others whatever the
  // server's umask is. The old value is put back before the first assertion can leave the test.
  const mode_t saved_umask = ::umask(077);
  const ProcessResult search = Glue("T NAME", "Berg");
  ::umask(saved_umask);
  ASSERT_EQ(0, search.exit_code) << search.err;
  EXPECT_EQ("", search.err);
  // This must be an assertion that ends the test, because the next line indexes the list.
  ASSERT_EQ(1u, Copies().size());
  const std::string copy = Copies()[0];
  // Just the table and field are compared, since the front of the name depends on the time of the
  // run.
  EXPECT_TRUE(copy.find("-T-NAME-") != std::string::npos) << copy;
  // The answer is a title line, then the records, each closed by an empty info line, then a type
  // "0" link. The link's selector is "R:" and the copy's name, the same text that is sent back as
  // a query further down.
  EXPECT_EQ(Info("Search T by NAME for \"Berg\"") + Info("NAME        : Berg") +
                Info("CITY        : Oslo") + Info("") +
                Info("NAME        : Berg") + Info("CITY        : Turin") +
                Info("") + "0Search Results\t/cgi-bin/seekwell?R:" + copy +
                "\t192.0.2.7\t7070\r\n.\r\n",
            search.out);
  // The copy holds the same records as plain text, without the "i" and the host fields of a menu.
  const std::string records = std::string(kHeading) +
                              "NAME        : Berg\r\nCITY        : Oslo\r\n\r\n"
                              "NAME        : Berg\r\nCITY        : Turin\r\n\r\n";
  EXPECT_EQ(records, dir_.ReadFile("results/" + copy));
  struct stat st;
  ASSERT_EQ(0, ::stat(dir_.PathOf("results/" + copy).c_str(), &st));
  // The mask drops the file type and keeps the permission bits, the set-id and sticky bits
  // included.
  EXPECT_EQ(0644u, st.st_mode & 07777);

  // Another search leaves the first one's copy as it was.
  ASSERT_EQ(0, Glue("T NAME", "Nova").exit_code);
  // The link's selector comes back as the query and also as the search words. The answer must be
  // the bytes of the first copy, unchanged by the search for Nova in between.
  const ProcessResult fetch = Glue("R:" + copy, "R:" + copy);
  EXPECT_EQ(0, fetch.exit_code) << fetch.err;
  EXPECT_EQ(records, fetch.out);
}

TEST_F(SeekwellCgiTest, RefusedRequestsAnswerOneTypeThreeLineAndLogTheReason) {
  struct Case {
    std::string query;
    std::vector<std::pair<std::string, std::string>> extra;
    std::vector<std::string> unset;
    std::string reason;
  };
  // The first two queries use ".." to reach outside the tables and the results directory; a name
  // after "R:" that is not a copy's name gets the same answer as a bad table name. MYIP is unset
  // together with SERVER_NAME, so neither gives a host. The last case has 1025 bytes of words, one
  // more than allowed.
  const Case cases[] = {
      {"../tables/T NAME", {}, {},
       "bad search item: the selector must end in ?TABLE FIELD"},
      {"R:../search/RESULTS.TXT", {}, {},
       "bad search item: the selector must end in ?TABLE FIELD"},
      {"T NAME", {}, {"GOPHERTAB_TABLES"},
       "search not set up: GOPHERTAB_TABLES is not set"},
      {"T NAME", {}, {"GOPHERTAB_RESULTS"},
       "search not set up: GOPHERTAB_RESULTS is not set"},
      {"T NAME", {{"GOPHERTAB_SEEKWELL", dir_.PathOf("nowhere/Seekwell")}}, {},
       "search not set up: GOPHERTAB_SEEKWELL " + dir_.PathOf("nowhere/Seekwell") +
           ": No such file or directory"},
      {"T NAME", {{"MYPORT", "70000"}}, {},
       "search not set up: MYPORT is not a port from 1 to 65535"},
      {"T NAME", {{"GOPHERTAB_TABLES", dir_.PathOf("none")}}, {},
       "search not set up: cannot enter " + dir_.PathOf("none") +
           ": No such file or directory"},
      {"T NAME", {}, {"GOPHERTAB_SEEKWELL"},
       "search not set up: GOPHERTAB_SEEKWELL is not set"},
      {"T NAME", {}, {"MYIP", "SERVER_NAME"},
       "search not set up: MYIP is not set or holds a control character"},
      {"T NAME", {{"MYIP", "192.0.2.7\r"}}, {},
       "search not set up: MYIP is not set or holds a control character"},
      {"T NAME", {{"SEARCHREQUEST", std::string(1025, 'w')}}, {},
       "search refused: more than 1024 bytes of words"},
  };
  for (const Case& c : cases) {
    // In the case with 1025 bytes, the SEARCHREQUEST in c.extra takes the place of "Berg".
    const ProcessResult result = Glue(c.query, "Berg", c.extra, c.unset);
    EXPECT_EQ(1, result.exit_code) << c.reason;
    EXPECT_EQ(Refusal(c.reason), result.out);
    EXPECT_EQ("seekwell-cgi: " + c.reason + "\n", result.err);
  }
  EXPECT_TRUE(Copies().empty());
}

TEST_F(SeekwellCgiTest, FailedSeekwellIsLoggedWithItsOwnConsoleLine) {
  // Seekwell cannot take its lock: a runtime failure, exit code 100.
  dir_.MakeDirectory("search/.RESULTS.LCK");
  // A directory in the lock file's place cannot be opened for writing even by root, so the failure
  // does not depend on who runs the test. Seekwell's 100 becomes exit code 1 of the glue, and the
  // path of the lock stands in the log but not in the answer.
  const ProcessResult result = Glue("T NAME", "Berg");
  EXPECT_EQ(1, result.exit_code);
  EXPECT_EQ("3search failed (Seekwell exit code 100)\t\tnull.host\t1\r\n"
            ".\r\n",
            result.out);
  EXPECT_EQ("seekwell-cgi: search failed (Seekwell exit code 100)\n"
            "seekwell-cgi: Seekwell: runtime error: cannot lock " +
                dir_.PathOf("search/.RESULTS.LCK") + ": Is a directory\n",
            result.err);
}

// A search item whose table or field the site does not have is the site's
// fault, not an empty result: the admin learns of it from the log.
TEST_F(SeekwellCgiTest, ASearchThatCannotRunOnTheTableFailsAndKeepsNoCopy) {
  // With this file the name JUNK exists but its content is no table, which is a different report
  // from a name that has no file.
  dir_.WriteFile("tables/JUNK.DB", "not a table\n");
  struct Case {
    std::string query;
    std::string reason;
  };
  // Seekwell itself ends with 0 for these three and writes the report into its listing, so the
  // exit code alone does not tell the glue that the search failed.
  const Case cases[] = {
      {"NOSUCH NAME", "search failed: no such table: NOSUCH"},
      {"T NOFIELD", "search failed: no such field \"NOFIELD\""},
      {"JUNK NAME", "search failed: JUNK is not a table"},
  };
  for (const Case& c : cases) {
    const ProcessResult result = Glue(c.query, "Berg");
    EXPECT_EQ(1, result.exit_code) << c.query;
    EXPECT_EQ(Refusal(c.reason), result.out);
    EXPECT_EQ("seekwell-cgi: " + c.reason + "\n", result.err);
  }
  EXPECT_TRUE(Copies().empty());
}

TEST_F(SeekwellCgiTest, NoMatchAndAnIllegalNumberAreAnswers) {
  MakeTable(dir_.PathOf("tables/N"), {{"NAME", "A20"}, {"AGE", "N"}}, 1,
            {{"Berg", "41"}});
  struct Case {
    std::string query;
    std::string words;
    std::string report;
  };
  // Seekwell ends with 1 for the first and 0 for the second, yet both must come out as an answer
  // with exit code 0. The missing record is thus told apart from other engine failures by its
  // text.
  const Case cases[] = {
      {"T NAME", "Zed", "PDOX:89 record not found"},
      {"N AGE", "abc", "illegal number: abc"},
  };
  for (const Case& c : cases) {
    const ProcessResult result = Glue(c.query, c.words);
    EXPECT_EQ(0, result.exit_code) << c.query << result.err;
    EXPECT_EQ("", result.err);
    // The link must follow the report directly, with no empty info line between them as there is
    // after a record.
    EXPECT_NE(result.out.find(Info(c.report) + "0Search Results\t"),
              std::string::npos)
        << result.out;
  }
  // These answers have a link to follow, so each of the two searches keeps a copy.
  EXPECT_EQ(2u, Copies().size());
}

TEST_F(SeekwellCgiTest, ASeekwellThatStopsIsAFailedSearch) {
  RunGlueWithoutInstalledSeekwell();
  // Each leaves a RESULTS.TXT that must not be passed off as an answer.
  struct Case {
    std::string console;  // printf's format.
    std::string reason;
    std::string log;      // After the reason's line.
    // The last case replaces this, so that the script ends by a signal and has no exit code.
    std::string end = "exit 1";
  };
  // A lone "PDOX:" line becomes the reason, with the escape byte that printf makes of \033 shown
  // as "?". With no line, or with two, the reason is the exit code; "record not found" followed by
  // a disk error is therefore not taken for a search without a match. Signal 9 is SIGKILL, which
  // the script sends to itself.
  const Case cases[] = {
      {"PDOX:3 disk error\\033[2J", "search failed: PDOX:3 disk error?[2J",
       "seekwell-cgi: Seekwell: PDOX:3 disk error?[2J\n"},
      {"", "search failed (Seekwell exit code 1)", ""},
      {"PDOX:89 record not found\\nPDOX:3 disk error",
       "search failed (Seekwell exit code 1)",
       "seekwell-cgi: Seekwell: PDOX:89 record not found\n"
       "seekwell-cgi: Seekwell: PDOX:3 disk error\n"},
      {"", "search failed (Seekwell ended by signal 9)", "", "kill -KILL $$"},
  };
  for (const Case& c : cases) {
    // The script writes a heading without records beside itself, then an empty line and the
    // console text on standard error, as Seekwell does. The console text lands inside a
    // single-quoted printf format, so a new case must not hold a single quote or a bare percent
    // sign.
    dir_.WriteFile("search/stops",
                   "#!/bin/sh\n"
                   "printf '\\t\\tThe results of your last search\\r\\n' "
                   ">\"$(dirname \"$0\")/RESULTS.TXT\"\n"
                   "printf '\\n" + c.console + "\\n' >&2\n" + c.end + "\n");
    fs::permissions(dir_.PathOf("search/stops"), fs::perms::owner_all);
    const ProcessResult result = Glue(
        "T NAME", "Berg", {{"GOPHERTAB_SEEKWELL", dir_.PathOf("search/stops")}});
    EXPECT_EQ(1, result.exit_code) << c.reason;
    EXPECT_EQ(Refusal(c.reason), result.out);
    EXPECT_EQ("seekwell-cgi: " + c.reason + "\n" + c.log, result.err);
  }
  EXPECT_TRUE(Copies().empty());
}

// The glue's own files: what stands in their way fails the search, and
// the visitor never gets a path of the server's.
TEST_F(SeekwellCgiTest, TheGluesOwnFilesThatCannotBeUsedFailTheSearch) {
  RunGlueWithoutInstalledSeekwell();
  dir_.WriteFile("search/plain", "#!/bin/sh\n");  // Not executable.
  struct Case {
    // The path is relative to dir_.
    const char* in_the_way;  // A directory made there first, or nullptr.
    std::vector<std::pair<std::string, std::string>> extra;
    std::string reason;
  };
  const Case cases[] = {
      {"search/.SEARCH.LCK", {},
       "search failed: cannot lock " + dir_.PathOf("search/.SEARCH.LCK") +
           ": Is a directory"},
      {"search/RESULTS.TXT", {},
       "search failed: cannot remove " + dir_.PathOf("search/RESULTS.TXT") +
           ": Is a directory"},
      {nullptr, {{"GOPHERTAB_SEEKWELL", dir_.PathOf("search/plain")}},
       "search not set up: cannot run " + dir_.PathOf("search/plain") +
           ": Permission denied"},
  };
  for (const Case& c : cases) {
    if (c.in_the_way) dir_.MakeDirectory(c.in_the_way);
    const ProcessResult result = Glue("T NAME", "Berg", c.extra);
    EXPECT_EQ(1, result.exit_code) << c.reason;
    EXPECT_EQ(Refusal(c.reason), result.out);
    EXPECT_EQ("seekwell-cgi: " + c.reason + "\n", result.err);
    // The directory has to go again so that the next case meets its own obstacle alone. fs::remove
    // takes a directory only while it is empty.
    if (c.in_the_way) fs::remove(dir_.PathOf(c.in_the_way));
  }

  // A failed file operation after Seekwell ran: the log has the reason.
  const ProcessResult stopped =
      Glue("T NAME", "Berg", {{"GOPHERTAB_RESULTS", dir_.PathOf("none")}});
  // A missing results directory is found when the copy is created, after the search has run,
  // unlike a missing tables directory, which is refused beforehand with exit code 1. The visitor
  // gets a fixed sentence here.
  EXPECT_EQ(100, stopped.exit_code);
  EXPECT_EQ("3search failed: see the server's log\t\tnull.host\t1\r\n.\r\n",
            stopped.out);
  // The start and end are compared separately because the name of the file between them differs
  // from run to run.
  EXPECT_TRUE(stopped.err.starts_with("runtime error: cannot create " +
                                      dir_.PathOf("none") + "/"))
      << stopped.err;
  EXPECT_TRUE(stopped.err.ends_with(": No such file or directory\n"))
      << stopped.err;
  EXPECT_TRUE(Copies().empty());
}

// A Seekwell that ends with 0 but writes no result file (one whose engine
// cannot be loaded) must not pass the last search's listing off as this
// one's.
TEST_F(SeekwellCgiTest, EarlierResultsAreNeverSentForASearchThatWroteNone) {
  // The script ends with the status of echo, which is 0, so the missing RESULTS.TXT is the sign of
  // failure.
  dir_.WriteFile("search/quiet", "#!/bin/sh\necho 'Engine error: gone' >&2\n");
  fs::permissions(dir_.PathOf("search/quiet"), fs::perms::owner_all);
  RunGlueWithoutInstalledSeekwell();
  // This is the listing that could be sent by mistake. The glue removes it before it starts
  // Seekwell, so the expected reason is that no such file is there afterwards.
  dir_.WriteFile("search/RESULTS.TXT", "another visitor's records\r\n");
  const ProcessResult result =
      Glue("T NAME", "Berg", {{"GOPHERTAB_SEEKWELL", dir_.PathOf("search/quiet")}});
  EXPECT_EQ(1, result.exit_code);
  const std::string reason = "search failed: Seekwell left no " +
                             dir_.PathOf("search/RESULTS.TXT") +
                             ": No such file or directory";
  EXPECT_EQ(Refusal(reason), result.out);
  EXPECT_EQ("seekwell-cgi: " + reason +
                "\nseekwell-cgi: Seekwell: Engine error: gone\n",
            result.err);
}

TEST_F(SeekwellCgiTest, CopiesAreBoundedOldestRemovedFirst) {
  // The first number of a name is its time in microseconds since 1970, so these copies are as old
  // as can be and differ by one microsecond each. Empty files will do, as the names give the age.
  for (size_t i = 1; i <= kMaxResultCopies; ++i) {
    dir_.WriteFile("results/" + ResultCopyName(i, 1, "T", "NAME", "x"), "");
  }
  ASSERT_EQ(0, Glue("T NAME", "Nova").exit_code);
  const std::vector<std::string> copies = Copies();
  ASSERT_EQ(kMaxResultCopies, copies.size());
  // The new search makes one copy too many, so the copy numbered 1 goes and number 2 becomes the
  // oldest, while the new one sorts last.
  EXPECT_EQ(ResultCopyName(2, 1, "T", "NAME", "x"), copies.front());
  EXPECT_TRUE(copies.back().find("-T-NAME-") != std::string::npos);

  // Copies of the last hour go too where there are more: the log says so.
  for (const std::string& copy : copies) fs::remove(dir_.PathOf("results/" + copy));
  const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  for (size_t i = 1; i <= kMaxResultCopies; ++i) {
    // 60'000'000 microseconds are one minute, so these copies are well within the hour. Adding i
    // keeps the names distinct; even 10000 adds just 10 milliseconds, so none lies in the future.
    dir_.WriteFile("results/" + ResultCopyName(now - 60'000'000 + i, 1, "T",
                                               "NAME", "x"),
                   "");
  }
  const ProcessResult young = Glue("T NAME", "Nova");
  // Removing young copies is worth a line in the log but does not fail the search.
  ASSERT_EQ(0, young.exit_code) << young.err;
  EXPECT_EQ("seekwell-cgi: result copies younger than an hour removed: more "
            "than 10000 searches within the hour\n",
            young.err);
  EXPECT_EQ(kMaxResultCopies, Copies().size());
}

TEST_F(SeekwellCgiTest, ALinkToACopyNoLongerKeptSaysSo) {
  // The name has the right form but no file, so it gets past the check that turns away
  // "R:../search/RESULTS.TXT" and fails when the copy is opened.
  const std::string name = ResultCopyName(1, 1, "T", "NAME", "x");
  const ProcessResult result = Glue("R:" + name, "R:" + name);
  EXPECT_EQ(1, result.exit_code);
  // The link is of type "0", for which a client shows what it gets as text, so the answer is a
  // plain sentence and not a type "3" menu line.
  EXPECT_EQ("This search result is no longer kept: please search again.\r\n",
            result.out);
  EXPECT_EQ("seekwell-cgi: no result copy " + dir_.PathOf("results/" + name) +
                ": No such file or directory\n",
            result.err);
}

TEST_F(SeekwellCgiTest, TheSettingsFileGivesWhatTheEnvironmentLeavesUnset) {
  // The lines differ on purpose: a comment, a value in quotes that must be dropped, and blanks
  // around the equals sign that do not belong to name or value.
  dir_.WriteFile("gophertab",
                 "# The settings of the package.\n"
                 "GOPHERTAB_TABLES=" + dir_.PathOf("tables") + "\n"
                 "GOPHERTAB_SEEKWELL=\"" + dir_.PathOf("search/Seekwell") + "\"\n"
                 "GOPHERTAB_RESULTS = " + dir_.PathOf("results") + "\n"
                 "MYIP=192.0.2.7\n"
                 "MYPORT=7070\n");
  // Glue sets these by default and the environment wins over the file, so they must be unset for
  // the file's values to show.
  const std::vector<std::string> from_file = {
      "GOPHERTAB_TABLES", "GOPHERTAB_SEEKWELL", "GOPHERTAB_RESULTS", "MYIP",
      "MYPORT"};
  const std::vector<std::pair<std::string, std::string>> settings = {
      {"GOPHERTAB_SETTINGS", dir_.PathOf("gophertab")}};
  const ProcessResult search = Glue("T NAME", "Nova", settings, from_file);
  ASSERT_EQ(0, search.exit_code) << search.err;
  EXPECT_TRUE(search.out.starts_with(Info("Search T by NAME for \"Nova\"") +
                                     Info("NAME        : Nova")))
      << search.out;

  // The environment wins.
  const ProcessResult port = Glue(
      "T NAME", "Nova",
      {{"GOPHERTAB_SETTINGS", dir_.PathOf("gophertab")}, {"MYPORT", "7071"}},
      {"GOPHERTAB_TABLES"});
  ASSERT_EQ(0, port.exit_code) << port.err;
  // The file says 7070 and the environment 7071. The line is written out because Info has 7070
  // built in. GOPHERTAB_TABLES is unset in this run, so its success also shows that the file was
  // read.
  EXPECT_TRUE(port.out.starts_with(
      "iSearch T by NAME for \"Nova\"\t\t192.0.2.7\t7071\r\n"))
      << port.out;

  // A settings file that is not there gives nothing; one that cannot be
  // read is refused.
  const ProcessResult none =
      Glue("T NAME", "Nova", {{"GOPHERTAB_SETTINGS", dir_.PathOf("none")}},
           {"GOPHERTAB_TABLES"});
  EXPECT_EQ(1, none.exit_code);
  EXPECT_EQ("3search not set up: GOPHERTAB_TABLES is not set\t\tnull.host\t1"
            "\r\n.\r\n",
            none.out);
  // A directory stands in for a file that exists but cannot be read. The other settings are all in
  // the environment here, so the refusal comes from the file alone.
  const ProcessResult unreadable =
      Glue("T NAME", "Nova", {{"GOPHERTAB_SETTINGS", dir_.PathOf("tables")}});
  EXPECT_EQ(1, unreadable.exit_code);
  EXPECT_EQ(Refusal("search not set up: cannot read " + dir_.PathOf("tables") +
                    ": Is a directory"),
            unreadable.out);
}

TEST_F(SeekwellCgiTest, TheSeekwellCopyIsMadeAndKeptTheSameAsTheInstalledOne) {
  const std::string copy = dir_.PathOf("search/Seekwell");
  const std::string installed = *ReadFileBytes(ProgramPath("Seekwell"));
  struct Case {
    const char* what;
    std::string before;  // "" for no copy.
  } cases[] = {{"missing", ""}, {"an older program", "#!/bin/sh\nexit 3\n"}};
  // Both cases use the glue in the build directory, with the built Seekwell beside it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This also takes away the copy that the constructor made; removing a file that is not there
    // is no error.
    fs::remove(copy);
    if (!c.before.empty()) dir_.WriteFile("search/Seekwell", c.before);
    const ProcessResult search = Glue("T NAME", "Nova");
    ASSERT_EQ(0, search.exit_code) << search.err;
    EXPECT_EQ("seekwell-cgi: " + copy + " made a copy of " +
                  ProgramPath("Seekwell") + "\n",
              search.err);
    EXPECT_NE(search.out.find(Info("NAME        : Nova")), std::string::npos);
    // The older program would have ended with 3, so a good search and equal bytes together show
    // that the copy was replaced before it was run.
    EXPECT_EQ(installed, dir_.ReadFile("search/Seekwell"));
    struct stat st;
    // lstat does not follow a symbolic link, so a link to the installed program would not pass as
    // a copy with mode 0755.
    ASSERT_EQ(0, ::lstat(copy.c_str(), &st));
    EXPECT_EQ(0755u, st.st_mode & 07777);
  }

  // A copy that is current is left as it is.
  struct stat before;
  ASSERT_EQ(0, ::stat(copy.c_str(), &before));
  const ProcessResult again = Glue("T NAME", "Nova");
  ASSERT_EQ(0, again.exit_code);
  EXPECT_EQ("", again.err);
  struct stat after;
  ASSERT_EQ(0, ::stat(copy.c_str(), &after));
  // A file put in the copy's place would have another inode number; the empty log above says
  // likewise that no copy was made.
  EXPECT_EQ(before.st_ino, after.st_ino);

  // A copy that cannot be made current (no new file fits beside its long
  // name) is still run, and the reason logged.
  const std::string stale = dir_.PathOf("search/" + std::string(240, 'S'));
  // A name of 240 bytes fits the usual limit of 255, but a longer name for a new file beside it
  // does not. The script writes "stale" as its listing, so the answer shows which program ran.
  dir_.WriteFile("search/" + std::string(240, 'S'),
                 "#!/bin/sh\n"
                 "printf '\\t\\tThe results of your last search\\r\\n"
                 "stale\\r\\n' >\"$(dirname \"$0\")/RESULTS.TXT\"\n");
  fs::permissions(stale, fs::perms::owner_all);
  const ProcessResult kept =
      Glue("T NAME", "Nova", {{"GOPHERTAB_SEEKWELL", stale}});
  // Failing to renew the copy is logged and the search still succeeds.
  ASSERT_EQ(0, kept.exit_code) << kept.err;
  EXPECT_EQ("seekwell-cgi: the Seekwell copy is not kept current: cannot "
            "create a file beside " + stale + ": File name too long\n",
            kept.err);
  EXPECT_NE(kept.out.find(Info("stale")), std::string::npos) << kept.out;
}

}  // namespace
}  // namespace gophertab::testing
