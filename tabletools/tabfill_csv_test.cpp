// Tabfill -c: the records of table.CSV into the table, by the header's
// names.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/engine/engine.h"
#include "common/table_layout.h"
#include "common/testing/fake_terminal.h"
#include "common/testing/temp_dir.h"
#include "common/testing/test_tables.h"
#include "common/testing/tool_fixture.h"
#include "tabletools/csv_records.h"
#include "tabletools/tabfill.h"

namespace gophertab {
namespace {

const std::string kBanner =
    "Tabfill, (c) the gophertab authors vers 1.03 of 24-JAN-1993 "
    "(c) the gophertab authors\n";
const char kHeader[] = "K,PRICE,COUNT,SINCE,NOTE\r\n";

class TabfillCsvTest : public testing::ToolFixture {
 protected:
  void SetUp() override {
    std::string error_text;
    ASSERT_TRUE(LoadEngine(&error_text)) << error_text;
  }

  // The table T of every kind of field, keyed on K (or without key), in
  // dir, holding one record with the key "0old".
  static void MakeTable(const testing::TempDir& dir, int key_count) {
    testing::MakeTable(dir.PathOf("T"),
                       {{"K", "A10"},
                        {"PRICE", "N"},
                        {"COUNT", "S"},
                        {"SINCE", "D"},
                        {"NOTE", "A20"}},
                       key_count, {{"0old", "1", "", "", ""}});
  }

  // The stored records in table order, as Tabdump -c writes them.
  static std::string Records(const std::string& table) {
    EXPECT_EQ(kSuccess, InitEngine());
    TableHandle handle = 0;
    EXPECT_EQ(kSuccess, OpenTable(table, &handle, 0, true));
    const std::vector<TableField> fields = FieldsOfTable(handle);
    std::string records;
    EXPECT_EQ(kSuccess,
              VisitRecords(handle, [&](std::span<const FieldView> values) {
                AppendCsvRecordLine(values, fields, &records);
                return true;
              }));
    EXPECT_EQ(kSuccess, ExitEngine());
    return records;
  }
};

TEST_F(TabfillCsvTest, StoresEachRecordByTheHeadersNamesOrRefusesIt) {
  struct Case {
    int key_count;
    std::string csv;
    int exit_code;
    std::string lines;    // After the "adding to Table: " line.
    std::string records;  // Added to the stored "0old" record.
    bool csv_kept;
  } cases[] = {
      // Quotes, commas and line breaks in quotes, decimals, both date
      // forms, blanks, UTF-8, a byte order mark, the header in its own
      // order and letter case.
      {1,
       "\xEF\xBB\xBFnote,Since,K,price,count\r\n"
       "\"say \"\"hi\"\", ok\",1979-05-05,a,12.50,-3\r\n"
       "\"two\r\nlines\",19930124,b,-0.25,12.0\r\n"
       ",,c,,\r\n"
       "Zo\xC3\xAB \xE2\x82\xAC,,d,100000000000000000000,32767\n",
       0, "    4   records\nTerminated successfully\n",
       "a,12.5,-3,1979-05-05,\"say \"\"hi\"\", ok\"\r\n"
       "b,-0.25,12,1993-01-24,\"two\r\nlines\"\r\n"
       "c,,,,\r\n"
       "d,100000000000000000000,32767,,Zo\xC3\xAB \xE2\x82\xAC\r\n",
       false},
      // A key already stored: " exists" (the status row's last write over
      // the first), and the file goes.
      {1, std::string(kHeader) + "0old,2,,,\r\nz,3,,,\r\n", 0,
       "    2   existss\nTerminated successfully\n", "z,3,,,\r\n", false},
      {1, kHeader, 0, "        records\nTerminated successfully\n", "", false},
      // A short and a long line, not stored; the others are.
      {1, std::string(kHeader) + "a,1,,\r\nb,2,,,\r\nc,3,,,,\r\n", 4,
       " PDOX:  33 invalid field count\nline 2, 4 values for 5 fields: a,1,,\n"
       " PDOX:  33 invalid field count\n"
       "line 4, 6 values for 5 fields: c,3,,,,\n"
       "    2   records\n2 of 3 lines not stored\n"
       "not every line added, CSV-file kept\n",
       "b,2,,,\r\n", true},
      // A value the field cannot hold: the record is not stored.
      {1,
       std::string(kHeader) + "toolongakey,1,,,\r\nb,x,,,\r\nc,,1.5,,\r\n"
                              "d,,40000,,\r\ne,,,1993-02-30,\r\nf,,,,\r\n",
       4,
       " PDOX:  41 text too long for field\nline 2: toolongakey,1,,,\n"
       " PDOX:  40 field type mismatch\nline 3: b,x,,,\n"
       " PDOX:  42 value out of range\nline 4: c,,1.5,,\n"
       " PDOX:  42 value out of range\nline 5: d,,40000,,\n"
       " PDOX:  43 invalid date\nline 6: e,,,1993-02-30,\n"
       "    6   records\n5 of 6 lines not stored\n"
       "not every line added, CSV-file kept\n",
       "f,,,,\r\n", true},
      // Without key, all or nothing.
      {0, std::string(kHeader) + "a,1,,,\r\nb,2,,\r\n", 4,
       " PDOX:  33 invalid field count\nline 3, 4 values for 5 fields: b,2,,\n"
       "    1   records\n"
       "2 of 2 lines not stored\nnot every line added, CSV-file kept\n",
       "", true},
      {0, std::string(kHeader) + "a,1,,,\r\nb,2,,,\r\n", 0,
       "    2   records\nTerminated successfully\n", "a,1,,,\r\nb,2,,,\r\n",
       false},
      // The header refused before anything is stored.
      {1, "K,PRICE,COUNT,SINCE,NOTE,EXTRA\r\na,1,,,,\r\n", 3,
       "\"EXTRA\" is not a field of the table\nillegal format in CSV-file\n",
       "", true},
      {1, "K,PRICE,SINCE,NOTE\r\na,1,,\r\n", 3,
       "\"COUNT\" is missing from the header\nillegal format in CSV-file\n", "",
       true},
      {1, "K,PRICE,COUNT,SINCE,NOTE,price\r\n", 3,
       "\"price\" is named twice in the header\n"
       "illegal format in CSV-file\n",
       "", true},
      {1, "", 3, "T.CSV has no header line\nillegal format in CSV-file\n", "",
       true},
      // Not CSV on line 3: what came before is stored, the file kept.
      {1, std::string(kHeader) + "a,1,,,\r\nb\"x,2,,,\r\nc,3,,,\r\n", 3,
       "T.CSV line 3 is not CSV\n    1   records\nillegal format in CSV-file\n",
       "a,1,,,\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    testing::TempDir dir;
    MakeTable(dir, c.key_count);
    const std::string table = dir.PathOf("T");
    dir.WriteFile("T.CSV", c.csv);
    testing::FakeTerminal terminal(false);
    EXPECT_EQ(c.exit_code, RunInContext({"-c", table}, RunTabfill, &terminal));
    const std::string adding =
        kBanner + "adding to Table: " + AsciiUpperCase(table) + ".DB\n";
    std::string lines = terminal.Transcript();
    if (lines.starts_with(adding)) lines.erase(0, adding.size());
    for (size_t at; (at = lines.find(table + ".CSV")) != std::string::npos;) {
      lines.replace(at, table.size() + 4, "T.CSV");
    }
    EXPECT_EQ(c.lines, lines);
    EXPECT_EQ("0old,1,,,\r\n" + c.records, Records(table));
    EXPECT_EQ(c.csv_kept ? std::optional<std::string>(c.csv) : std::nullopt,
              dir.ReadFile("T.CSV"));
  }
}

TEST_F(TabfillCsvTest, WithoutTheOptionTheCsvFileIsNotLookedAt) {
  MakeTable(dir_, 1);
  dir_.WriteFile("T.CSV", std::string(kHeader) + "a,1,,,\r\n");
  EXPECT_EQ(kTabfillNoDataFile, RunInContext({dir_.PathOf("T")}, RunTabfill));
  EXPECT_TRUE(terminal_.Transcript().ends_with("\n<fname>.QED not found\n"));
  EXPECT_EQ(kTabfillNoDataFile,
            RunInContext({"-c", dir_.PathOf("none")}, RunTabfill));
  EXPECT_TRUE(terminal_.Transcript().ends_with("\n<fname>.CSV not found\n"));
  EXPECT_EQ("0old,1,,,\r\n", Records(dir_.PathOf("T")));
}

}  // namespace
}  // namespace gophertab
