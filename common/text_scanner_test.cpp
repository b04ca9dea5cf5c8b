#include "common/text_scanner.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/testing/text_source.h"
#include "gtest/gtest.h"

namespace gophertab {
namespace {

// A printable character as itself, any other by its code.
std::string CharName(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u > 32 && u < 127) return std::string(1, c);
  return std::to_string(u);
}

std::string DeliveriesInChunks(const std::string& text, int count,
                               size_t chunk) {
  TextScanner scanner(testing::TextSource(text, chunk));
  std::string out;
  for (int i = 0; i < count; ++i) {
    scanner.NextChar();
    if (i > 0) out += ' ';
    out += CharName(scanner.CurrentChar());
  }
  return out;
}

// What count calls of NextChar deliver, the same whatever the pieces in
// which the source hands the text out.
std::string Deliveries(const std::string& text, int count) {
  const std::string whole = DeliveriesInChunks(text, count, 1 << 20);
  for (size_t chunk : {1, 2, 3}) {
    const std::string pieces = DeliveriesInChunks(text, count, chunk);
    if (pieces != whole) {
      return "in pieces of " + std::to_string(chunk) + ": " + pieces;
    }
  }
  return whole;
}

TEST(TextScannerTest, DeliversLinesAndFileEnd) {
  struct Case {
    std::string text;
    int count;
    std::string want;
  };
  const Case cases[] = {
      {"", 2, "26 26"},
      {"AB\r\nC\r\n", 7, "13 A B 13 C 26 26"},
      {"AB\r\nC", 7, "13 A B 13 C 26 26"},
      {"AB\nC\n", 7, "13 A B 13 C 26 26"},
      {"AB\rC\r", 7, "13 A B 13 C 26 26"},
      {"AB\r\nC\r\n\x1a", 7, "13 A B 13 C 26 26"},
      // An empty line between two lines: two 13 in a row.
      {"A\r\n\r\nB", 6, "13 A 13 13 B 26"},
      {"A\n\nB", 6, "13 A 13 13 B 26"},
      {"A\r\rB", 6, "13 A 13 13 B 26"},
      {"A\r\n\nB", 6, "13 A 13 13 B 26"},
      {"A\n\r\nB", 6, "13 A 13 13 B 26"},
      {"\n\r", 4, "13 13 26 26"},
      {"A\r\n\r\n", 5, "13 A 13 26 26"},
      // Character 26 ends its line and the file.
      {std::string("AB\x1a") + "CD\r\nE", 6, "13 A B 26 26 26"},
      {std::string("\x1a") + "AB", 2, "26 26"},
      {"A\r\n\x1a\r\nB", 4, "13 A 26 26"},
      // Blanks, tabs, NUL and bytes from 128 up are ordinary characters.
      {std::string("A B\t\0\xe9", 6), 8, "13 A 32 B 9 0 233 26"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, Deliveries(c.text, c.count)) << "text: " << c.text;
  }
}

TEST(TextScannerTest, StartsInItsStartStateAndReadsNothingBeforeNextChar) {
  bool read = false;
  TextScanner scanner([&read](char*, size_t) {
    read = true;
    return size_t{0};
  });
  EXPECT_EQ(' ', scanner.CurrentChar());
  EXPECT_EQ(" ", scanner.ScanLine());
  EXPECT_EQ(0u, scanner.ScanPos());
  EXPECT_FALSE(read);
}

TEST(TextScannerTest, KeepsTheNextLineInScanLineOnceTheLineEndIsDelivered) {
  TextScanner scanner(testing::TextSource("AB\r\nCDE\r\n", 100));
  scanner.NextChar();
  EXPECT_EQ("AB", scanner.ScanLine());
  scanner.NextChar();
  scanner.NextChar();
  EXPECT_EQ('B', scanner.CurrentChar());
  EXPECT_EQ(2u, scanner.ScanPos());
  scanner.NextChar();
  EXPECT_EQ(kLineEndChar, scanner.CurrentChar());
  EXPECT_EQ("CDE", scanner.ScanLine());
  EXPECT_EQ(0u, scanner.ScanPos());
  // At the end of the file the last line stays.
  for (int i = 0; i < 4; ++i) scanner.NextChar();
  EXPECT_EQ(kFileEndChar, scanner.CurrentChar());
  EXPECT_EQ("CDE", scanner.ScanLine());
}

// Lines used to be cut at 255 characters, losing the end of wide records.
TEST(TextScannerTest, ReadsLongLinesWhole) {
  const std::string line(70000, 'x');
  TextScanner scanner(testing::TextSource(line + "y\r\nZ", 4096));
  scanner.NextChar();
  EXPECT_EQ(line + "y", scanner.ScanLine());
  std::string delivered;
  for (scanner.NextChar(); scanner.CurrentChar() != kLineEndChar;
       scanner.NextChar()) {
    delivered += scanner.CurrentChar();
  }
  EXPECT_EQ(line + "y", delivered);
  scanner.NextChar();
  EXPECT_EQ('Z', scanner.CurrentChar());
}

TEST(TextScannerTest, NeverReadsPastTheFileEndCharacter) {
  int calls = 0;
  TextScanner scanner([&calls](char* buf, size_t) {
    ++calls;
    if (calls > 1) ADD_FAILURE() << "source read past character 26";
    std::memcpy(buf, "AB\x1a", 3);
    return size_t{3};
  });
  for (int i = 0; i < 6; ++i) scanner.NextChar();
  EXPECT_EQ(kFileEndChar, scanner.CurrentChar());
}

// One operation of the scanner, standing on the first character of the
// first line of text; renders what it returns and where it leaves
// CurrentChar.
struct OperationCase {
  std::string text;
  std::function<std::string(TextScanner&)> operation;
  std::string want;  // The result, a '|', and CurrentChar.
};

std::string RunOperation(const OperationCase& c) {
  TextScanner scanner(testing::TextSource(c.text, 1 << 20));
  scanner.NextChar();
  scanner.NextChar();
  const std::string result = c.operation(scanner);
  return result + "|" + CharName(scanner.CurrentChar());
}

std::string SkipPastComma(TextScanner& s) {
  s.SkipPastComma();
  return "";
}
std::string SkipBlanks(TextScanner& s) {
  s.SkipBlanks();
  return "";
}
std::string SkipToLineEnd(TextScanner& s) {
  s.SkipToLineEnd();
  return "";
}
std::string DataDigits(TextScanner& s) { return s.ReadDigits("0", 255); }
std::string SchemaDigits(TextScanner& s) { return s.ReadDigits("", 25); }
std::string Quoted255(TextScanner& s) { return s.ReadQuotedText(255); }
std::string Quoted25(TextScanner& s) { return s.ReadQuotedText(25); }
std::string Quoted300(TextScanner& s) { return s.ReadQuotedText(300); }
std::string Quoted25Cut(TextScanner& s) {
  bool cut = true;
  std::string text = s.ReadQuotedText(25, &cut);
  return text + (cut ? "+cut" : "");
}

TEST(TextScannerTest, Operations) {
  const std::string digits30(30, '7');
  const std::string text40 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
  const std::string text300(300, 'q');
  const OperationCase cases[] = {
      {"abc,d", SkipPastComma, "|d"},
      {"abc, d", SkipPastComma, "|32"},
      {"abc", SkipPastComma, "|26"},
      {"abc\r\nd,e", SkipPastComma, "|13"},
      {",x", SkipPastComma, "|x"},
      {"  \tx", SkipBlanks, "|9"},
      {"   ", SkipBlanks, "|26"},
      {"x", SkipBlanks, "|x"},
      {"a,b\r\nc", SkipToLineEnd, "|13"},
      {"a,b", SkipToLineEnd, "|26"},
      {"  0042x", DataDigits, "00042|x"},
      {"-5", DataDigits, "0|-"},
      {"12.75", DataDigits, "012|."},
      {"99", DataDigits, "099|26"},
      {"  ,", SchemaDigits, "|,"},
      {"25x", SchemaDigits, "25|x"},
      {digits30 + "y", SchemaDigits, std::string(25, '7') + "|y"},
      {"\"a,b\"x", Quoted255, "a,b|\""},
      {"\"\",", Quoted255, "|\""},
      {"\"" + text40 + "\"", Quoted25, text40.substr(0, 25) + "|\""},
      // No item holds more than 255 characters.
      {"\"" + text300 + "\"", Quoted300, std::string(255, 'q') + "|\""},
      // Across a line end, whichever its form: 13 stands in the text.
      {"\"ab\r\ncd\"", Quoted255, "ab\rcd|\""},
      {"\"ab\ncd\"", Quoted255, "ab\rcd|\""},
      {"\"ab\rcd\"", Quoted255, "ab\rcd|\""},
      // A file that ends inside the item ends the item.
      {"\"abc", Quoted255, "abc|26"},
      {"\"abc\r\n", Quoted255, "abc|26"},
      {std::string("\"abc\x1a") + "def\"", Quoted255, "abc|26"},
      // The text of a line is taken at once: an empty line in it, a cut
      // within the line, a cut across a line end, a quote right at the
      // limit, a text going on past a line and ending inside the next.
      {"\"ab\r\n\r\ncd\"x", Quoted255, "ab\r\rcd|\""},
      {"\"" + text40 + "\"", Quoted25Cut, text40.substr(0, 25) + "+cut|\""},
      {"\"" + text40.substr(0, 20) + "\r\n" + text40.substr(0, 20) + "\"",
       Quoted25Cut,
       text40.substr(0, 20) + "\r" + text40.substr(0, 4) + "+cut|\""},
      {"\"" + text40.substr(0, 25) + "\",", Quoted25Cut,
       text40.substr(0, 25) + "|\""},
      {"\"" + text40.substr(0, 24) + "\r\nz\"", Quoted25Cut,
       text40.substr(0, 24) + "\r+cut|\""},
      {"\"ab\r\ncd\ref\",", Quoted255, "ab\rcd\ref|\""},
  };
  for (const OperationCase& c : cases) {
    EXPECT_EQ(c.want, RunOperation(c)) << "text: " << c.text;
  }
}

}  // namespace
}  // namespace gophertab
