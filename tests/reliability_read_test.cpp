// Read failures injected with fiu-run (Debian's fiu-utils) into the reads
// of the data file, the schema file and the first lines that menumill
// reads: a runtime failure, never a success, and Tabfill keeps its data
// file. Skipped where fiu-run is not installed, and in sanitizer builds,
// whose read interceptor and fiu's preloaded one crash each other.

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

// read() fails always, or with the given probability.
std::vector<std::string> FailingReads(const std::string& probability = "") {
  const std::string rule =
      probability.empty()
          ? "enable name=posix/io/rw/read"
          : "enable_random name=posix/io/rw/read,probability=" + probability;
  return {"fiu-run", "-x", "-c", rule};
}

class ReadFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveFiuRun()) GTEST_SKIP() << "fiu-run is not installed";
#ifdef RELIABILITY_SANITIZED
    GTEST_SKIP() << "fiu-run does not run sanitized programs";
#endif
    std::string error_text;
    ASSERT_TRUE(LoadEngine(&error_text)) << error_text;
  }

  ProcessResult RunTool(const std::string& name,
                        const std::vector<std::string>& args,
                        std::vector<std::string> wrapper) {
    return RunProcess(ProgramPath(name), args,
                      {.working_directory = dir_.Path(),
                       .set_variables = {{"MYIP", "gopher.example.org"}},
                       .wrapper = std::move(wrapper)});
  }

  ServedModes served_modes_;
  TempDir dir_;
};

TEST_F(ReadFailureTest, TabfillKeepsItsDataFile) {
  const std::string table = dir_.PathOf("T");
  MakeTable(table, {{"NAME", "A20"}, {"AMOUNT", "N"}}, 1);
  std::string data;
  // Sixteen buffers' worth: a random failure may fall inside the file,
  // and one falls somewhere all but certainly (1 - 2^-16).
  for (int i = 0; i < 60000; ++i) {
    data += "\"name" + std::to_string(i) + "\"," + std::to_string(i) + "\r\n";
  }
  dir_.WriteFile("T.QED", data);
  for (const std::string probability : {"", "0.5", "0.5", "0.5"}) {
    SCOPED_TRACE(probability);
    const ProcessResult tabfill =
        RunTool("Tabfill", {"T"}, FailingReads(probability));
    const std::string& err = tabfill.err;
    EXPECT_EQ(100, tabfill.exit_code) << err;
    EXPECT_NE(std::string::npos, err.find("runtime error: cannot read T.QED"))
        << err;
    EXPECT_EQ(std::string::npos, err.find("Terminated successfully")) << err;
    EXPECT_EQ(data, dir_.ReadFile("T.QED"));
    EXPECT_EQ("ok", IntegrityCheck(table + ".DB"));
  }
  // What a failed run stored is stored once, and a run without faults
  // completes the import.
  const ProcessResult rerun = RunTool("Tabfill", {"T"}, {});
  EXPECT_EQ(0, rerun.exit_code) << rerun.err;
  EXPECT_FALSE(PathExists(dir_.PathOf("T.QED")));
  EXPECT_EQ(60000u, StoredRecords(table).size());
}

TEST_F(ReadFailureTest, TabformCreatesNoTable) {
  dir_.WriteFile("T.QSL", "\"NAME\",\"C\",20,0\r\n\"AMOUNT\",\"N\",8,0\r\n");
  const ProcessResult tabform = RunTool("Tabform", {"T"}, FailingReads());
  const std::string& out = tabform.out;
  EXPECT_EQ(100, tabform.exit_code) << out;
  EXPECT_NE(std::string::npos, out.find("runtime error: cannot read T.QSL"))
      << out;
  EXPECT_FALSE(PathExists(dir_.PathOf("T.DB")));
}

TEST_F(ReadFailureTest, MenumillFailsOnAFirstLine) {
  dir_.MakeDirectory("tree");
  dir_.WriteFile("tree/A.TXT", "Title\n");
  const ProcessResult menumill =
      RunTool("menumill", {dir_.PathOf("tree"), "*.TXT"}, FailingReads());
  const std::string& err = menumill.err;
  EXPECT_EQ(100, menumill.exit_code) << err;
  EXPECT_NE(std::string::npos, err.find("runtime error: cannot read")) << err;
  EXPECT_NE(std::string::npos, err.find("A.TXT")) << err;
  EXPECT_FALSE(PathExists(dir_.PathOf("tree/00GOPHER.GOP")));
}

}  // namespace
}  // namespace gophertab::testing
