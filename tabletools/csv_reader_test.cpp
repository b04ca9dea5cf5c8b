#include "tabletools/csv_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "common/testing/text_source.h"

namespace gophertab {
namespace {

// Every record as "line:value|value;", and "!line" where the file stopped
// being CSV. The file is handed out chunk bytes at a time.
std::string Records(const std::string& file, size_t chunk = 3) {
  CsvReader reader(testing::TextSource(file, chunk));
  CsvRecord record;
  std::string out;
  while (reader.Next(&record)) {
    out += std::to_string(record.line) + ":";
    for (size_t i = 0; i < record.values.size(); ++i) {
      out += (i > 0 ? "|" : "") + record.values[i];
    }
    out += ";";
  }
  if (reader.Malformed()) out += "!" + std::to_string(reader.MalformedLine());
  return out;
}

TEST(CsvReaderTest, ReadsRecords) {
  struct Case {
    const char* file;
    const char* records;
  } cases[] = {
      {"", ""},
      {"a,b\r\n1,2\r\n", "1:a|b;2:1|2;"},
      {"a,b\n1,2\n", "1:a|b;2:1|2;"},
      {"a,b\r1,2\r", "1:a|b;1:1|2;"},  // CR alone ends a record; lines at LF.
      {"a,b\n1,2", "1:a|b;2:1|2;"},    // The last line without its end.
      {"a\n\n\r\nb\n", "1:a;4:b;"},    // Empty lines give no record.
      {"\"x, y\",\"say \"\"hi\"\"\"\n", "1:x, y|say \"hi\";"},
      {"\"two\r\nlines\",z\nnext\n", "1:two\r\nlines|z;3:next;"},
      {" a , b \n", "1: a | b ;"},  // Blanks belong to the values.
      {",\n\"\",x\n", "1:|;2:|x;"},
      {"\xEF\xBB\xBFname\n", "1:name;"},  // A byte order mark.
      {"a\n\xEF\xBB\xBFname\n", "1:a;2:\xEF\xBB\xBFname;"},  // Only first.
      {"Zo\xC3\xAB,\xE2\x82\xAC\n", "1:Zo\xC3\xAB|\xE2\x82\xAC;"},
      {"a\nx\"y\nb\n", "1:a;!2"},       // A quote inside a plain value.
      {"a\n\"x\"y\nb\n", "1:a;!2"},     // Text after a closing quote.
      {"a\n\"open\nmore\n", "1:a;!3"},  // The file ends inside quotes.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(c.records, Records(c.file));
    EXPECT_EQ(c.records, Records(c.file, 1 << 20));
  }
}

TEST(CsvReaderTest, KeepsEachRecordsTextWithoutItsLastLineEnd) {
  CsvReader reader(testing::TextSource("a,b\r\n\"1\r\n2\",3\r\n\r\nlast"));
  CsvRecord record;
  std::string texts;
  while (reader.Next(&record)) texts += "[" + record.text + "]";
  EXPECT_EQ("[a,b][\"1\r\n2\",3][last]", texts);
}

TEST(CsvReaderTest, ShowsOnlyTheStartOfALongRecord) {
  const std::string value(5000, 'x');
  CsvReader reader(testing::TextSource(value + "\n"));
  CsvRecord record;
  ASSERT_TRUE(reader.Next(&record));
  EXPECT_EQ(value, record.values.at(0));
  EXPECT_EQ(CsvRecord::kMaxShownBytes, record.text.size());
}

}  // namespace
}  // namespace gophertab
