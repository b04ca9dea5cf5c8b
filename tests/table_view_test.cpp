// A table read by name with the sqlite3 shell, as a user reads it: the
// view's header, values and blanks in CSV and JSON.

#include <unistd.h>

#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "common/testing/test_tables.h"
#include "gtest/gtest.h"
#include "tests/process_harness.h"

namespace gophertab::testing {
namespace {

constexpr char kShell[] = "/usr/bin/sqlite3";

class TableViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kShell, X_OK) != 0) GTEST_SKIP() << "no sqlite3 shell";
    MakeTable(dir_.PathOf("PEOPLE"),
              {{"NAME", "A20"},
               {"AGE", "S"},
               {"SCORE", "N"},
               {"PAY", "$"},
               {"BORN", "D"},
               {"a\"b", "A5"},
               {"x;y]", "S"}},
              1);
    StoreRecords(dir_.PathOf("PEOPLE"),
                 {{"Berg", "41", "-17", "1250", "1993-01-24", "q", "3"},
                  {"Abel", "", "", "", "", "", ""},
                  {"", "-32767", "0", "0", "0001-01-01", "", "32767"}});
  }

  // The shell's output for the query on PEOPLE.DB with the options.
  std::string Shell(std::vector<std::string> args) {
    args.push_back("PEOPLE.DB");
    args.push_back("SELECT * FROM PEOPLE");
    ProcessOptions options;
    options.working_directory = dir_.Path();
    ProcessResult result = RunProcess(kShell, args, options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return result.out;
  }

  TempDir dir_;
};

TEST_F(TableViewTest, CsvWithHeader) {
  EXPECT_EQ(Shell({"-header", "-csv"}),
            "NAME,AGE,SCORE,PAY,BORN,\"a\"\"b\",x;y]\n"
            ",-32767,0.0,0.0,0001-01-01,,32767\n"
            "Abel,,,,,,\n"
            "Berg,41,-17.0,1250.0,1993-01-24,q,3\n");
}

TEST_F(TableViewTest, Json) {
  EXPECT_EQ(Shell({"-json"}),
            "[{\"NAME\":null,\"AGE\":-32767,\"SCORE\":0.0,\"PAY\":0.0,"
            "\"BORN\":\"0001-01-01\",\"a\\\"b\":null,\"x;y]\":32767},\n"
            "{\"NAME\":\"Abel\",\"AGE\":null,\"SCORE\":null,\"PAY\":null,"
            "\"BORN\":null,\"a\\\"b\":null,\"x;y]\":null},\n"
            "{\"NAME\":\"Berg\",\"AGE\":41,\"SCORE\":-17.0,\"PAY\":1250.0,"
            "\"BORN\":\"1993-01-24\",\"a\\\"b\":\"q\",\"x;y]\":3}]\n");
}

// Tabform makes the table under a name of its own and renames it into
// place; its view carries the table's own name, and Tabfill's records read
// through it.
TEST(TabformViewTest, ATableMadeByTheToolsReadsByItsName) {
  if (::access(kShell, X_OK) != 0) GTEST_SKIP() << "no sqlite3 shell";
  TempDir dir;
  dir.WriteFile("CITIES.QSL",
                "\"NAME\",\"C\",20,0\r\n\"PEOPLE\",\"N\",8,0\r\n");
  dir.WriteFile("CITIES.QED", "\"Oslo\",709000\r\n\"Bergen\",\r\n");
  ProcessOptions options;
  options.working_directory = dir.Path();
  ASSERT_EQ(
      0,
      RunProcess(ProgramPath("Tabform"), {"CITIES", "1"}, options).exit_code);
  ASSERT_EQ(0,
            RunProcess(ProgramPath("Tabfill"), {"CITIES"}, options).exit_code);
  ProcessResult shell = RunProcess(
      kShell,
      {"-readonly", "-header", "-csv", "CITIES.DB", "SELECT * FROM CITIES"},
      options);
  EXPECT_EQ(shell.exit_code, 0) << shell.err;
  EXPECT_EQ(shell.out, "NAME,PEOPLE\nBergen,\nOslo,709000.0\n");
}

}  // namespace
}  // namespace gophertab::testing
