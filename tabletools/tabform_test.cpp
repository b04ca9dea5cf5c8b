#include "tabletools/tabform.h"

#include <string>

#include "common/engine/engine.h"
#include "common/testing/failing_file_system.h"
#include "common/testing/tool_fixture.h"
#include "common/text_routines.h"
#include "common/tool_runtime.h"
#include "gtest/gtest.h"

namespace gophertab {
namespace {

using testing::FileOperation;

const std::string kBanner =
    "Tabform, (c) the gophertab authors, version 1.02 from: 28-APR-1992\n";

class TabformInProcessTest : public testing::ToolFixture {
 protected:
  void SetUp() override {
    std::string error_text;
    ASSERT_TRUE(LoadEngine(&error_text)) << error_text;
  }

  int Run(const std::string& table) {
    return RunInContext({table}, RunTabform);
  }
};

// A read error must not be taken for the end of the schema file, which
// would create a table with the fields read so far.
TEST_F(TabformInProcessTest, ReadErrorInTheSchemaFileCreatesNoTable) {
  const std::string table = dir_.PathOf("cust");
  dir_.WriteFile("cust.QSL", "\"NAME\",\"C\",10,0\r\n\"CITY\",\"C\",10,0\r\n");
  files_.Fail({.operation = FileOperation::kRead, .path_part = "cust.QSL"});

  EXPECT_EQ(kRuntimeFailureExitCode, Run(table));
  EXPECT_EQ(kBanner + "creating Table: " + AsciiUpperCase(table) +
                ".DB\n" + "runtime error: cannot read " + table +
                ".QSL: Input/output error\n",
            terminal_.Transcript());
  EXPECT_FALSE(dir_.ReadFile("cust.DB").has_value());
}

TEST_F(TabformInProcessTest, ReportsAFailedInitEngineAndGoesOn) {
  const std::string table = dir_.PathOf("cust");
  dir_.WriteFile("cust.QSL", "\"NAME\",\"C\",10,0\r\n");
  ASSERT_EQ(kSuccess, InitEngine());  // So that the tool's own start fails.

  EXPECT_EQ(0, Run(table));
  EXPECT_EQ(" PDOX:   2 engine already started\n" + kBanner +
                "creating Table: " + AsciiUpperCase(table) + ".DB\n" +
                " 1 field(s) as primary index\n" + "Terminated successfully\n",
            terminal_.Transcript());
}

}  // namespace
}  // namespace gophertab
