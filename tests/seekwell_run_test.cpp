// Seekwell as a process: a copy of the built program in a fresh directory
// (it writes its result files beside itself), tables made there with the
// engine, runs without a controlling terminal.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/engine/engine.h"
#include "common/testing/temp_dir.h"
#include "common/testing/test_tables.h"
#include "tests/process_harness.h"

namespace gophertab::testing {
namespace {

constexpr char kHeading[] = "\t\tThe results of your last search\r\n";
// What a run leaves of its own: the lock file and the two result files,
// never a temporary one.
const std::vector<std::string> kResultNames = {".RESULTS.LCK", "RESULTS.PDX",
                                               "RESULTS.TXT"};

using testing::Field;

// One text per field: "" for blank, "YYYY-MM-DD" for a date, decimal for
// the other numbers.
using Row = std::vector<std::string>;

// PEOPLE, keyed on NAME and FIRST, in key order.
const std::vector<Field> kPeopleFields = {{"NAME", "A20"}, {"FIRST", "A12"},
                                          {"BORN", "D"},   {"AGE", "S"},
                                          {"SCORE", "N"},  {"REMARK", "A40"}};
const std::vector<Row> kPeopleRows = {
    {"Jones", "Tom", "1992-01-01", "12", "-17", "Bass"},
    {"Smith", "Anna", "1993-03-05", "30", "0", ""},
    {"Smith", "John", "1993-12-31", "12", "31", "Tenor"},
    {"Smithers", "Bob", "", "-5", "5", "Alto"},
    {"Young", "", "1960-07-04", "", "", ""},
};

constexpr char kJones[] =
    "NAME        : Jones\r\n"
    "FIRST       : Tom\r\n"
    "BORN        : 01 Jan 1992\r\n"
    "AGE         : 12\r\n"
    "SCORE       : -17\r\n"
    "REMARK      : Bass\r\n"
    "\r\n";
constexpr char kSmithAnna[] =
    "NAME        : Smith\r\n"
    "FIRST       : Anna\r\n"
    "BORN        : 05 Mar 1993\r\n"
    "AGE         : 30\r\n"
    "SCORE       : 0\r\n"
    "REMARK      : \r\n"
    "\r\n";
constexpr char kSmithJohn[] =
    "NAME        : Smith\r\n"
    "FIRST       : John\r\n"
    "BORN        : 31 Dec 1993\r\n"
    "AGE         : 12\r\n"
    "SCORE       : 31\r\n"
    "REMARK      : Tenor\r\n"
    "\r\n";
constexpr char kSmithers[] =
    "NAME        : Smithers\r\n"
    "FIRST       : Bob\r\n"
    "BORN        : \r\n"
    "AGE         : -5\r\n"
    "SCORE       : 5\r\n"
    "REMARK      : Alto\r\n"
    "\r\n";

// The words after the program name and what they give: the listing that
// follows the heading of RESULTS.TXT (closing line included), and the
// "PDOX:" line of an engine failure that stops the run.
struct SearchCase {
  std::vector<std::string> args;
  std::string listing = "";
  std::string engine_stop = "";
};

class SeekwellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = temp_dir_.PathOf("Seekwell");
    std::filesystem::copy_file(ProgramPath("Seekwell"), program_);
    MakeTable("PEOPLE", kPeopleFields, 2, kPeopleRows);
  }

  // testing::MakeTable in the test directory.
  void MakeTable(const std::string& name, const std::vector<Field>& fields,
                 int key_count, const std::vector<Row>& rows) {
    testing::MakeTable(temp_dir_.PathOf(name), fields, key_count, rows);
  }

  ProcessResult Run(const std::vector<std::string>& args,
                    const std::string& host = "") const {
    ProcessOptions options;
    options.working_directory = temp_dir_.Path();
    options.unset_variables = {"SEEKWELL_DIR"};
    if (host.empty()) {
      options.unset_variables.push_back("MYIP");
    } else {
      options.set_variables = {{"MYIP", host}};
    }
    return RunProcess(program_, args, options);
  }

  // Runs the search and compares exit code, console and both files.
  void ExpectSearch(const SearchCase& c) const {
    std::string trace;
    for (const std::string& arg : c.args) trace += "[" + arg + "]";
    SCOPED_TRACE(trace);
    // So that a run that writes nothing cannot pass on the files of the one
    // before.
    std::filesystem::remove(temp_dir_.PathOf("RESULTS.TXT"));
    std::filesystem::remove(temp_dir_.PathOf("RESULTS.PDX"));
    const ProcessResult result = Run(c.args);
    std::string console = "\n";
    std::string results = kHeading + c.listing;
    if (!c.engine_stop.empty()) {
      console += c.engine_stop + "\n";
      results += c.engine_stop + "\r\n";
    }
    EXPECT_EQ(c.engine_stop.empty() ? 0 : 1, result.exit_code);
    EXPECT_EQ("", result.out);
    EXPECT_EQ(console, result.err);
    EXPECT_EQ(results, Results());
    EXPECT_EQ(MenuFor(""), Menu());
  }

  std::string Results() const { return FileText("RESULTS.TXT"); }
  std::string Menu() const { return FileText("RESULTS.PDX"); }
  std::string FileText(const std::string& name) const {
    return temp_dir_.ReadFile(name).value_or("<missing>");
  }
  std::string MenuFor(const std::string& host) const {
    return "0Search Results\t0" + temp_dir_.PathOf("RESULTS.TXT") + "\t" +
           host + "\t70\r\n";
  }

  // The names in the test directory that the result files account for.
  std::vector<std::string> ResultNames() const {
    std::vector<std::string> names;
    for (const std::string& name : temp_dir_.List()) {
      if (name.find("RESULTS") != std::string::npos) names.push_back(name);
    }
    return names;
  }

  TempDir temp_dir_;
  std::string program_;
};

TEST_F(SeekwellTest, UsageWithFewerThanTwoArgumentsStillWritesBothFiles) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"PEOPLE"}}) {
    const ProcessResult result = Run(args);
    EXPECT_EQ(1, result.exit_code);
    EXPECT_EQ("", result.out);
    EXPECT_EQ("\n", result.err);
    EXPECT_EQ(MenuFor(""), Menu());
    EXPECT_EQ(std::string(kHeading) + "usage: Seekwell table field what\r\n",
              Results());
  }
}

// The help opens with the usage line that the program writes.
TEST_F(SeekwellTest, TheHelpShowsTheUsageLineOfResultsTxt) {
  ASSERT_EQ(1, Run({}).exit_code);
  const std::string heading(kHeading);
  const std::string results = Results();  // The heading, the line, CR LF.
  ASSERT_TRUE(results.starts_with(heading) && results.ends_with("\r\n"));
  const std::string usage =
      results.substr(heading.size(), results.size() - heading.size() - 2);
  // Broke: the help said "table field word...", RESULTS.TXT "table field
  // what".
  EXPECT_TRUE(Run({"--help"}).out.starts_with(usage + "\n")) << usage;
}

TEST_F(SeekwellTest, MenuCarriesTheHostFromMyip) {
  const ProcessResult result = Run({"PEOPLE", "NAME", "Jones"}, "192.0.2.7");
  EXPECT_EQ(0, result.exit_code);
  EXPECT_EQ("0Search Results\t0" + temp_dir_.PathOf("RESULTS.TXT") +
                "\t192.0.2.7\t70\r\n",
            Menu());
}

// A host with TAB, CR or LF added fields and lines to RESULTS.PDX; it is
// taken as not set.
TEST_F(SeekwellTest, HostWithControlCharactersIsNotUsed) {
  for (const char* host : {"h\tx", "h\r\n1evil\t/\th\t70", "h\n", "\x01"}) {
    const ProcessResult result = Run({"PEOPLE", "NAME", "Jones"}, host);
    EXPECT_EQ(0, result.exit_code);
    EXPECT_EQ(MenuFor(""), Menu());
    EXPECT_EQ(std::string(kHeading) + kJones, Results());
  }
}

// The installed program's directory (/usr/bin) is no place for result
// files: SEEKWELL_DIR names another, relative ones from the current
// directory; an empty one is as unset.
TEST_F(SeekwellTest, SeekwellDirNamesTheDirectoryOfTheResultFiles) {
  temp_dir_.MakeDirectory("out");
  const std::string out = temp_dir_.PathOf("out");
  const struct {
    std::string value;
    std::string directory;
  } cases[] = {
      {out, out},
      {out + "/", out},
      {"out", out},
      {"./out/../out//", out},
      {".", temp_dir_.Path()},
      {"", temp_dir_.Path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("SEEKWELL_DIR=" + c.value);
    for (const std::string& dir : {temp_dir_.Path(), out}) {
      for (const std::string& name : kResultNames) {
        std::filesystem::remove(dir + "/" + name);
      }
    }
    ProcessOptions options;
    options.working_directory = temp_dir_.Path();
    options.unset_variables = {"MYIP"};
    options.set_variables = {{"SEEKWELL_DIR", c.value}};
    const ProcessResult result =
        RunProcess(program_, {"PEOPLE", "NAME", "Jones"}, options);
    EXPECT_EQ(0, result.exit_code);
    EXPECT_EQ("\n", result.err);
    EXPECT_EQ(
        std::string(kHeading) + kJones,
        ReadFileBytes(c.directory + "/RESULTS.TXT").value_or("<missing>"));
    EXPECT_EQ(
        "0Search Results\t0" + c.directory + "/RESULTS.TXT\t\t70\r\n",
        ReadFileBytes(c.directory + "/RESULTS.PDX").value_or("<missing>"));
    EXPECT_TRUE(std::filesystem::exists(c.directory + "/.RESULTS.LCK"));
    const std::string other = c.directory == out ? temp_dir_.Path() : out;
    for (const std::string& name : kResultNames) {
      EXPECT_FALSE(std::filesystem::exists(other + "/" + name)) << name;
    }
  }
}

// A SEEKWELL_DIR that is not there is a runtime failure, with no file left.
TEST_F(SeekwellTest, SeekwellDirThatIsMissingIsARuntimeFailure) {
  ProcessOptions options;
  options.working_directory = temp_dir_.Path();
  options.set_variables = {{"SEEKWELL_DIR", temp_dir_.PathOf("missing")}};
  const ProcessResult result =
      RunProcess(program_, {"PEOPLE", "NAME", "Jones"}, options);
  EXPECT_EQ(100, result.exit_code);
  EXPECT_NE(std::string::npos,
            result.err.find("cannot lock " + temp_dir_.PathOf("missing") +
                            "/.RESULTS.LCK"))
      << result.err;
  EXPECT_TRUE(ResultNames().empty());
}

TEST_F(SeekwellTest, AlphanumericSearches) {
  const SearchCase cases[] = {
      // Exact: every record with that value, in table order.
      {.args = {"PEOPLE", "NAME", "Smith"},
       .listing = std::string(kSmithAnna) + kSmithJohn},
      {.args = {"PEOPLE", "NAME", "Smithers"}, .listing = kSmithers},
      // A prefix lists the records equal to the first one it finds: the
      // Smiths, not Smithers.
      {.args = {"PEOPLE", "NAME", "Smi*"},
       .listing = std::string(kSmithAnna) + kSmithJohn},
      {.args = {"PEOPLE", "NAME", "Smithe*"}, .listing = kSmithers},
      {.args = {"PEOPLE", "NAME", "*"}, .listing = kJones},
      {.args = {"PEOPLE", "NAME", "Smix*"},
       .engine_stop = "PDOX:89 record not found"},
      // No record holds "Jo", but the record current after the search
      // begins with it.
      {.args = {"PEOPLE", "NAME", "Jo"}, .listing = kJones},
      {.args = {"PEOPLE", "NAME", "Smit"},
       .engine_stop = "PDOX:89 record not found"},
      {.args = {"PEOPLE", "NAME", "smith"},
       .engine_stop = "PDOX:89 record not found"},
      // Two arguments: the term is one blank.
      {.args = {"PEOPLE", "NAME"}, .engine_stop = "PDOX:89 record not found"},
      // A non-key field. For "*" the first blank REMARK is current, and a
      // blank text never passes.
      {.args = {"PEOPLE", "FIRST", "Tom"}, .listing = kJones},
      {.args = {"PEOPLE", "REMARK", "*"},
       .engine_stop = "PDOX:89 record not found"},
      // Longer than the field: the engine refuses the value.
      {.args = {"PEOPLE", "NAME", "ABCDEFGHIJKLMNOPQRSTU"},
       .engine_stop = "PDOX:41 text too long for field"},
  };
  for (const SearchCase& c : cases) ExpectSearch(c);
}

TEST_F(SeekwellTest, WordsJoinWithOneBlank) {
  MakeTable("FIRMS", {{"NAME", "A30"}}, 1,
            {{"Smith Jones"}, {"Smith Jones Ltd"}, {"Smithson"}});
  const std::string smith_jones = "NAME        : Smith Jones\r\n\r\n";
  const SearchCase cases[] = {
      {.args = {"FIRMS", "NAME", "Smith", "Jones"}, .listing = smith_jones},
      {.args = {"FIRMS", "NAME", "Smith   Jones"}, .listing = smith_jones},
      {.args = {"FIRMS NAME\tSmith Jones"}, .listing = smith_jones},
      {.args = {"FIRMS", "NAME", "Smith", "Jones*"}, .listing = smith_jones},
      {.args = {"FIRMS", "NAME", "Smith", "J*nes"}, .listing = smith_jones},
      {.args = {"FIRMS", "NAME", "Smith", "*", "Ltd"}, .listing = smith_jones},
  };
  for (const SearchCase& c : cases) ExpectSearch(c);
}

// Regression: exactly two arguments search for one blank, which only a
// text beginning with a blank passes.
TEST_F(SeekwellTest, TwoArgumentsFindATextThatBeginsWithABlank) {
  MakeTable("LEADING", {{"NAME", "A10"}}, 1, {{" lead"}, {"b"}});
  ExpectSearch(
      {.args = {"LEADING", "NAME"}, .listing = "NAME        :  lead\r\n\r\n"});
}

TEST_F(SeekwellTest, NumberSearches) {
  const SearchCase cases[] = {
      {.args = {"PEOPLE", "AGE", "12"},
       .listing = std::string(kJones) + kSmithJohn},
      {.args = {"PEOPLE", "AGE", "12", "13"},
       .listing = std::string(kJones) + kSmithJohn},
      {.args = {"PEOPLE", "AGE", "+30"}, .listing = kSmithAnna},
      {.args = {"PEOPLE", "AGE", "-5"}, .listing = kSmithers},
      {.args = {"PEOPLE", "SCORE", "$1F"}, .listing = kSmithJohn},
      {.args = {"PEOPLE", "SCORE", "-17"}, .listing = kJones},
      {.args = {"PEOPLE", "SCORE", "0"}, .listing = kSmithAnna},
      // A date field takes the number as a day number: 1 January 1992.
      {.args = {"PEOPLE", "BORN", "727198"}, .listing = kJones},
      // No match: the heading alone, an orderly end.
      {.args = {"PEOPLE", "AGE", "99"}},
      // Numbers that NumberFromText refuses are reported, not taken as 0.
      {.args = {"PEOPLE", "SCORE", "12*"},
       .listing = "illegal number: 12*\r\n"},
      {.args = {"PEOPLE", "SCORE", "x"}, .listing = "illegal number: x\r\n"},
      {.args = {"PEOPLE", "SCORE", "2147483648"},
       .listing = "illegal number: 2147483648\r\n"},
      {.args = {"PEOPLE", "SCORE"}, .listing = "illegal number: \r\n"},
      // Out of the short number range: the engine refuses the value.
      {.args = {"PEOPLE", "AGE", "40000"},
       .engine_stop = "PDOX:42 value out of range"},
  };
  for (const SearchCase& c : cases) ExpectSearch(c);
}

TEST_F(SeekwellTest, ReportsOnTableAndField) {
  temp_dir_.WriteFile("JUNK.DB", "not a table\n");
  const SearchCase cases[] = {
      {.args = {"NOPE", "NAME", "Smith"}, .listing = "no such table: NOPE\r\n"},
      {.args = {"people", "NAME", "Smith"},
       .listing = "no such table: people\r\n"},
      {.args = {"JUNK", "NAME", "Smith"}, .listing = "JUNK is not a table\r\n"},
      {.args = {"PEOPLE", "WEIGHT", "80"},
       .listing = "no such field \"WEIGHT\"\r\n"},
  };
  for (const SearchCase& c : cases) ExpectSearch(c);
}

TEST_F(SeekwellTest, LabelsLineUpToColumn13) {
  MakeTable("WIDE",
            {{"ABCD", "A5"},
             {"ELEVENCHARS", "A5"},
             {"TWELVECHARSX", "A5"},
             {"TWENTY_FIVE_CHARACTERS_XY", "A5"}},
            1, {{"a", "b", "c", "d"}});
  ExpectSearch({.args = {"WIDE", "ABCD", "a"},
                .listing = "ABCD        : a\r\n"
                           "ELEVENCHARS : b\r\n"
                           "TWELVECHARSX : c\r\n"
                           "TWENTY_FIVE_CHARACTERS_XY : d\r\n"
                           "\r\n"});
}

TEST_F(SeekwellTest, SecondRunReplacesBothFiles) {
  ASSERT_EQ(0, Run({"PEOPLE", "NAME", "Smith"}, "first.example").exit_code);
  ASSERT_EQ(0, Run({"PEOPLE", "NAME", "Jones"}, "second.example").exit_code);
  EXPECT_EQ(kHeading + std::string(kJones), Results());
  EXPECT_EQ(MenuFor("second.example"), Menu());
}

// A run that cannot put RESULTS.TXT in place fails as a runtime failure and
// leaves no half-written file behind.
TEST_F(SeekwellTest, RuntimeFailureLeavesNoTemporaryFile) {
  std::filesystem::create_directory(temp_dir_.PathOf("RESULTS.TXT"));
  const ProcessResult result = Run({"PEOPLE", "NAME", "Smith"});
  EXPECT_EQ(100, result.exit_code);
  EXPECT_EQ("\nruntime error: cannot replace " +
                temp_dir_.PathOf("RESULTS.TXT") + ": Is a directory\n",
            result.err);
  EXPECT_EQ(MenuFor(""), Menu());
  EXPECT_EQ(kResultNames, ResultNames());
}

// Searches started together (a Gopher server forks one per client) follow
// each other: a reader sees only complete listings of one search.
TEST_F(SeekwellTest, ConcurrentRunsNeverTearTheResultFiles) {
  const std::vector<SearchCase> searches = {
      {.args = {"PEOPLE", "NAME", "Smith"},
       .listing = std::string(kSmithAnna) + kSmithJohn},
      {.args = {"PEOPLE", "NAME", "Jones"}, .listing = kJones},
      {.args = {"PEOPLE", "AGE", "12"},
       .listing = std::string(kJones) + kSmithJohn},
      {.args = {"PEOPLE", "NAME", "Smithers"}, .listing = kSmithers},
  };
  std::set<std::string> complete;
  for (const SearchCase& c : searches) complete.insert(kHeading + c.listing);

  std::atomic<bool> running = true;
  std::vector<std::string> torn;
  std::thread reader([&] {
    while (running) {
      const std::optional<std::string> text = temp_dir_.ReadFile("RESULTS.TXT");
      if (text && !complete.contains(*text)) torn.push_back(*text);
    }
  });
  constexpr int kRuns = 8;
  std::vector<ProcessResult> results(kRuns);
  std::vector<std::thread> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.emplace_back([&, i] { results[i] = Run(searches[i % 4].args); });
  }
  for (std::thread& run : runs) run.join();
  running = false;
  reader.join();

  for (const ProcessResult& result : results) {
    EXPECT_EQ(0, result.exit_code);
    EXPECT_EQ("\n", result.err);
  }
  EXPECT_EQ(std::vector<std::string>{}, torn);
  EXPECT_TRUE(complete.contains(Results())) << Results();
  EXPECT_EQ(MenuFor(""), Menu());
  EXPECT_EQ(kResultNames, ResultNames());
}

}  // namespace
}  // namespace gophertab::testing
