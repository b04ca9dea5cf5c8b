/*
 * Compares the exact bytes that the CSV writer appends, for single values and for whole records.
 */
#include "tabletools/csv_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gophertab {
namespace {

TEST(CsvWriterTest, QuotesAValueExactlyWhenItNeedsIt) {
  struct Case {
    const char* value;
    const char* written;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {" 12.50 ", " 12.50 "},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"Zo\xC3\xAB", "Zo\xC3\xAB"},
  };
  for (const Case& c : cases) {
    // The "<" already in the line must survive, which shows that the value is appended and
    // replaces nothing.
    std::string line = "<";
    AppendCsvValue(c.value, &line);
    EXPECT_EQ(std::string("<") + c.written, line);
  }
}

TEST(CsvWriterTest, WritesRecordsWithCrLf) {
  // All records go into one string, so the comparison also covers where one ends and the next
  // begins.
  std::string out;
  AppendCsvRecord(std::vector<std::string>{"NAME", "AMOUNT"}, &out);
  AppendCsvRecord(std::vector<std::string>{"Smith, J.", ""}, &out);
  // One empty value: "" keeps it from being an empty line.
  AppendCsvRecord(std::vector<std::string>{""}, &out);
  EXPECT_EQ("NAME,AMOUNT\r\n\"Smith, J.\",\r\n\"\"\r\n", out);
}

}  // namespace
}  // namespace gophertab
