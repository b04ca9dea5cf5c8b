// The table tools' shared steps around the table: the turn, and the
// leftovers of killed runs swept under it. Each tool is run in-process.

#include "tabletools/table_turn.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/testing/failing_file_system.h"
#include "common/testing/test_tables.h"
#include "common/testing/tool_fixture.h"
#include "common/tool_runtime.h"
#include "gtest/gtest.h"
#include "tabletools/tabdump.h"
#include "tabletools/tabfill.h"
#include "tabletools/tabform.h"

namespace gophertab {
namespace {

using testing::FileOperation;

constexpr int64_t kDayMicros = 24LL * 60 * 60 * 1'000'000;

const char kSchema[] = "\"NAME\",\"C\",20,0\r\n\"CITY\",\"C\",20,0\r\n";
const char kData[] = "\"Adams\",\"Rome\"\r\n";

struct ToolCase {
  const char* tool;
  std::function<void(ToolContext&)> run;
  bool needs_table;
  int failure_exit_code;
};

const ToolCase kTools[] = {
    {"Tabform", RunTabform, false, 3},
    {"Tabfill", RunTabfill, true, kTabfillDataFileKept},
    {"Tabdump", RunTabdump, true, kTabdumpNoTable},
};

class TableTurnTest : public testing::ToolFixture {
 protected:
  void TearDown() override { static_cast<void>(ExitEngine()); }

  std::string Table() const { return dir_.PathOf("cust"); }

  // An empty directory again, and the engine ended, for the next case.
  void TempDirReset() {
    static_cast<void>(ExitEngine());
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
      std::filesystem::remove_all(entry.path());
    }
  }

  // The table (for the tools that need one), its schema file and a data
  // file of one line.
  void Prepare(const ToolCase& tool) {
    if (tool.needs_table) {
      testing::MakeTable(Table(), {{"NAME", "A20"}, {"CITY", "A20"}}, 1);
    }
    dir_.WriteFile("cust.QSL", kSchema);
    dir_.WriteFile("cust.QED", kData);
  }

  int Run(const ToolCase& tool) { return RunInContext({Table()}, tool.run); }
};

// A lock that could not be taken let every tool go on without its turn,
// in silence, and exit 0.
TEST_F(TableTurnTest, NoTurnEndsEveryToolBeforeItChangesAnything) {
  for (const ToolCase& tool : kTools) {
    SCOPED_TRACE(tool.tool);
    TempDirReset();
    Prepare(tool);
    const std::vector<std::string> before = dir_.List();
    files_.Fail({.operation = FileOperation::kLock,
                 .path_part = ".cust.DB.LCK",
                 .reason = "Permission denied"});

    EXPECT_EQ(tool.failure_exit_code, Run(tool));
    EXPECT_NE(std::string::npos,
              terminal_.Transcript().find("cannot lock " +
                                          dir_.PathOf(".cust.DB.LCK") +
                                          ": Permission denied\n"))
        << terminal_.Transcript();
    EXPECT_EQ(before, dir_.List());
    EXPECT_EQ(kData, dir_.ReadFile("cust.QED"));
    EXPECT_EQ(kSchema, dir_.ReadFile("cust.QSL"));
    if (tool.needs_table) {
      static_cast<void>(ExitEngine());
      EXPECT_EQ(std::vector<std::string>{}, testing::StoredRecords(Table()));
    }
  }
}

// The hidden files of killed runs stayed forever: each tool removes the
// shapes it makes, once a day old, and nothing else.
TEST_F(TableTurnTest, EachToolRemovesItsOwnOldLeftovers) {
  struct Case {
    const ToolCase& tool;
    std::vector<std::string> removed;
  };
  const std::vector<std::string> planted = {
      ".cust-new-0123456789abcdef.DB",
      ".cust-new-0123456789abcdef.DB-wal",
      ".cust.QED.aaaaaaaaaa.tmp",
      ".cust.QSL.bbbbbbbbbb.tmp",
      ".cust.QED.17.importing",
      ".cust.CSV.dddddddddd.tmp",
      ".other-new-0123456789abcdef.DB",
      ".other.QED.cccccccccc.tmp",
      ".cust.QED.aaaa.tmp",
  };
  const Case cases[] = {
      {kTools[0],
       {".cust-new-0123456789abcdef.DB", ".cust-new-0123456789abcdef.DB-wal"}},
      // Also what a killed Tabfill -c moved aside, or a Tabdump -c left.
      {kTools[1], {".cust.QED.aaaaaaaaaa.tmp", ".cust.CSV.dddddddddd.tmp"}},
      {kTools[2],
       {".cust.QED.aaaaaaaaaa.tmp", ".cust.QSL.bbbbbbbbbb.tmp",
        ".cust.CSV.dddddddddd.tmp"}},
  };
  const int64_t real_now =
      std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool.tool);
    for (bool old : {false, true}) {
      TempDirReset();
      Prepare(c.tool);
      for (const std::string& name : planted) dir_.WriteFile(name, "left");
      environment_.SetWallClockMicros(real_now + (old ? 2 * kDayMicros : 0));
      Run(c.tool);
      for (const std::string& name : planted) {
        const bool gone = old && std::find(c.removed.begin(), c.removed.end(),
                                           name) != c.removed.end();
        EXPECT_EQ(gone, !dir_.ReadFile(name).has_value()) << name;
      }
    }
  }
}

}  // namespace
}  // namespace gophertab
