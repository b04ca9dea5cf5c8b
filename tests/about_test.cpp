// What each program says about itself: --help and --version alone on the
// command line answer on standard output, end with 0 and touch no file.

#include <signal.h>
#include <sys/syscall.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "gtest/gtest.h"
#include "tests/process_harness.h"
#include "tests/program_exit_codes.h"

namespace gophertab::testing {
namespace {

// True when `line` is "<program> (gophertab) X.Y.Z\n" with X, Y, Z digits.
// (std::regex trips g++ 12's -Wmaybe-uninitialized under the sanitizers.)
bool IsVersionLine(const std::string& line, const std::string& program) {
  const std::string head = program + " (gophertab) ";
  if (!line.starts_with(head) || !line.ends_with("\n")) return false;
  // The head ends in a blank and the line in a newline, so the line is at least one character
  // longer than the head and the length cannot wrap below zero. "Tabform (gophertab) 1.2.3\n"
  // leaves "1.2.3".
  std::string version = line.substr(head.size(), line.size() - head.size() - 1);
  int numbers = 0;
  bool in_number = false;
  for (char c : version) {
    if (c >= '0' && c <= '9') {
      // A number is counted at its first digit only, so "12.0.3" gives 3, not 4.
      if (!in_number) ++numbers;
      // A dot is accepted only straight after a digit, which rejects ".1.2" and "1..2".
      in_number = true;
    } else if (c == '.' && in_number) {
      in_number = false;
    } else {
      return false;
    }
  }
  // The second condition rejects a trailing dot: "1.2.3." has counted three numbers but ends
  // outside one.
  return numbers == 3 && in_number;
}

// Runs its tests once for each entry of kProgramExitCodes, with a temporary directory for each
// test.
class AboutTest : public ::testing::TestWithParam<ProgramExitCodes> {
 protected:
  // A copy of the program in a directory of its own (Seekwell writes its
  // result files beside itself), run there.
  ProcessResult RunCopy(const std::vector<std::string>& args) {
    const std::string name = GetParam().program;
    std::filesystem::copy_file(ProgramPath(name), dir_.PathOf(name));
    ProcessOptions options;
    options.working_directory = dir_.Path();
    options.set_variables = {{"MYIP", "gopher.example.org"}};
    ProcessResult result = RunProcess(dir_.PathOf(name), args, options);
    // The copy itself must be the only entry left. This is an expectation, not an assertion, so
    // the cleanup below still runs when it fails.
    EXPECT_EQ(dir_.List(), std::vector<std::string>{name}) << "files made";
    // copy_file refuses an existing target by default, so the copy has to go before RunCopy can be
    // called again in the same test.
    std::filesystem::remove(dir_.PathOf(name));
    return result;
  }

  TempDir dir_;
};

TEST_P(AboutTest, HelpGivesTheCommandLineAndEveryExitCode) {
  const ProgramExitCodes& program = GetParam();
  ProcessResult result = RunCopy({"--help"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(result.out.starts_with("usage: " + program.program + " "))
      << result.out;
  for (const char* section :
       {"\nOptions", "\nEnvironment", "\nExit codes:\n"}) {
    EXPECT_NE(result.out.find(section), std::string::npos) << section;
  }
  // The cut keeps the heading's closing newline, which the search below needs in order to find the
  // first code of the list.
  const std::string exit_codes =
      result.out.substr(result.out.find("\nExit codes:\n"));
  for (const std::string& code : program.exit_codes) {
    // The newline and two blanks tie the code to the start of a line, and the blank after it keeps
    // a short code from matching a longer one: "1" is not found in the line for 100.
    EXPECT_NE(exit_codes.find("\n  " + code + " "), std::string::npos)
        << "exit code " << code << " in\n"
        << exit_codes;
  }
  for (const std::string& variable : program.environment) {
    EXPECT_NE(result.out.find("  " + variable + " "), std::string::npos)
        << variable;
  }
}

TEST_P(AboutTest, VersionGivesTheNameAndTheReleaseVersion) {
  ProcessResult result = RunCopy({"--version"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(IsVersionLine(result.out, GetParam().program)) << result.out;
}

// Standard output refuses the help text as a full device would. The run must then end with 100
// instead of 0 and give the reason on standard error, so that a caller does not take lost output
// for success.
TEST_P(AboutTest, AnOutputThatCannotBeWrittenEndsWith100) {
  ProcessOptions options;
  options.working_directory = dir_.Path();
  options.out = Stream::kDevFull;
  ProcessResult result =
      RunProcess(ProgramPath(GetParam().program), {"--help"}, options);
  EXPECT_EQ(result.exit_code, 100);
  EXPECT_EQ(result.err,
            "runtime error: cannot write standard output: No space left on "
            "device\n");
}

// A stop signal while the program waits to write its help (standard output
// a full pipe) ends it with 128 plus the signal number, without a line.
TEST_P(AboutTest, AStopBeforeAnythingElseEndsWith128PlusItsNumber) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    ProcessOptions options;
    options.working_directory = dir_.Path();
    options.out = Stream::kFull;
    Process process(ProgramPath(GetParam().program), {"--help"}, options);
    process.WaitForSystemCall(SYS_write);
    process.Signal(signal_number);
    // Broke: the stop came before the handlers were installed, and its
    // default action killed the program.
    EXPECT_EQ(128 + signal_number, process.Wait());
    EXPECT_FALSE(process.KilledBySignal()) << signal_number;
    EXPECT_EQ("", process.Err());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, AboutTest, ::testing::ValuesIn(kProgramExitCodes),
    [](const ::testing::TestParamInfo<ProgramExitCodes>& info) {
      // The name becomes part of the test's full name, so it must differ for each program and hold
      // only characters that GoogleTest allows there.
      return TestName(info.param);
    });

TEST(AboutTest, HelpOpensWithTheUsageLines) {
  struct Case {
    const char* program;
    const char* usage;
  };
  const Case cases[] = {
      {"Seekwell",
       "usage: Seekwell table field what\n"
       "       Seekwell --help | --version\n\n"},
      {"menumill",
       "usage: menumill [-d] [-t] [-a file] [--] startdir [pattern...]\n"
       "       menumill --help | --version\n\n"},
      {"Tabform",
       "usage: Tabform [-c] table [keycount]\n"
       "       Tabform --help | --version\n\n"},
      {"Tabfill",
       "usage: Tabfill [-c] table\n"
       "       Tabfill --help | --version\n\n"},
      {"Tabdump",
       "usage: Tabdump [-c] table\n"
       "       Tabdump --help | --version\n\n"},
  };
  TempDir dir;
  ProcessOptions options;
  options.working_directory = dir.Path();
  for (const Case& c : cases) {
    const ProcessResult result =
        RunProcess(ProgramPath(c.program), {"--help"}, options);
    EXPECT_TRUE(result.out.starts_with(c.usage)) << result.out;
  }
}

// The lines of a help text that show a file's lines: indented, opening with
// a double quote.
std::string ExampleLines(const std::string& help) {
  std::string lines;
  size_t start = 0;
  while (start < help.size()) {
    // For a last line without a newline, find gives npos; substr then cuts the huge count down to
    // what is left, and start is set to the end of the text, which ends the loop.
    const size_t end = help.find('\n', start);
    const std::string line = help.substr(start, end - start);
    // Drops the two blanks of the indent and puts the newline back, so the result can be written
    // to a file as it is. Text lines with quotes further in are passed over.
    if (line.starts_with("  \"")) lines += line.substr(2) + "\n";
    start = end == std::string::npos ? help.size() : end + 1;
  }
  return lines;
}

// The schema and data lines that Tabform's and Tabfill's help show make a
// table and fill it, and Tabdump writes them back in the lines its help
// shows.
TEST(AboutTest, TheFileLinesTheHelpShowsAreTheOnesTheToolsRead) {
  TempDir dir;
  ProcessOptions options;
  options.working_directory = dir.Path();
  const auto help = [&](const char* program) {
    return RunProcess(ProgramPath(program), {"--help"}, options).out;
  };
  // Asserted in full before use: an empty or changed example would otherwise show up only as a
  // puzzling failure of a later tool.
  const std::string schema = ExampleLines(help("Tabform"));
  const std::string data = ExampleLines(help("Tabfill"));
  ASSERT_EQ(schema, "\"NAME\",\"A25\"\n\"AGE\",\"S\"\n");
  ASSERT_EQ(data, "\"Berg\",41\n");

  dir.WriteFile("T.QSL", schema);
  ProcessResult result = RunProcess(ProgramPath("Tabform"), {"T"}, options);
  ASSERT_EQ(result.exit_code, 0) << result.out;
  dir.WriteFile("T.QED", data);
  result = RunProcess(ProgramPath("Tabfill"), {"T"}, options);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // Tabfill has taken its data file away, so the T.QED read at the end can only be the one that
  // Tabdump writes.
  EXPECT_FALSE(dir.ReadFile("T.QED").has_value()) << "data file kept";

  result = RunProcess(ProgramPath("Tabdump"), {"T"}, options);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string dump_help = help("Tabdump");
  EXPECT_NE(dump_help.find("\"NAME\",\"C\",25,0 for an A25"),
            std::string::npos);
  EXPECT_NE(dump_help.find("\"AGE\",\"N\",8,0\nfor every other"),
            std::string::npos);
  // Tabdump has replaced the schema given to Tabform: A25 comes back as "C",25,0 and S as "N",8,0,
  // and lines written with a bare newline now end in a carriage return and newline.
  EXPECT_EQ(dir.ReadFile("T.QSL"),
            "\"NAME\",\"C\",25,0\r\n\"AGE\",\"N\",8,0\r\n");
  EXPECT_EQ(dir.ReadFile("T.QED"), "\"Berg\",41\r\n");
}

// With anything beside it, --help is an argument like any other.
TEST(AboutTest, HelpWithAnotherArgumentIsAnOrdinaryCommandLine) {
  TempDir dir;
  ProcessOptions options;
  options.working_directory = dir.Path();
  // The directory is empty, so Tabdump taking "--help" for its table name must fail, and the
  // message shows that it was read as a name.
  ProcessResult result =
      RunProcess(ProgramPath("Tabdump"), {"--help", "PEOPLE"}, options);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("no such table: --help\n"), std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace gophertab::testing
