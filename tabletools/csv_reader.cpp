// The CSV file as read (RFC 4180, with LF or CR also ending a record):
//
//   file    := [bom] (record | empty-line)*
//   bom     := EF BB BF                   (only as the file's first bytes)
//   record  := value ("," value)* end     (end: CR LF, LF, CR, or the end
//                                          of the file)
//   value   := '"' (char | '""' | "," | CR | LF)* '"'
//            | char*                      (no '"', ',', CR or LF; blanks
//                                          are part of the value)
//
// libcsv does the parsing, in strict mode. The file is fed to it a line (up
// to and with its LF) at a time, so that every record ends within a known
// line and its first line and text can be told.

#include "tabletools/csv_reader.h"

#include <csv.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "common/text_file.h"

namespace gophertab {

namespace {

constexpr size_t kReadBlock = 64 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Blanks belong to the values: libcsv would trim them from unquoted ones.
int NoSpace(unsigned char) { return 0; }

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

struct CsvReader::Parser {
  csv_parser csv;
  CsvRecord current;
  bool current_begun = false;   // A line of the current record was fed.
  int64_t line_fed = 0;         // The line being fed.
  std::vector<CsvRecord> done;  // Records completed by the last feed.
  size_t done_count = 0;
  size_t taken = 0;

  static void OnValue(void* bytes, size_t length, void* data) {
    auto* parser = static_cast<Parser*>(data);
    parser->current.values.emplace_back(static_cast<const char*>(bytes),
                                        length);
  }

  static void OnRecordEnd(int, void* data) {
    auto* parser = static_cast<Parser*>(data);
    CsvRecord& record = parser->current;
    while (!record.text.empty() && IsLineEnd(record.text.back())) {
      record.text.pop_back();
    }
    if (parser->done.size() == parser->done_count) parser->done.emplace_back();
    std::swap(parser->done[parser->done_count++], record);
    record.values.clear();
    record.text.clear();
    record.line = parser->line_fed;  // A record may follow on the line.
    parser->current_begun = false;
  }
};

CsvReader::CsvReader(TextFile& file)
    : CsvReader([&file](char* buf, size_t n) { return file.Read(buf, n); }) {}

CsvReader::CsvReader(ByteSource source)
    : source_(std::move(source)), parser_(std::make_unique<Parser>()) {
  if (csv_init(&parser_->csv, CSV_STRICT | CSV_STRICT_FINI) != 0) {
    throw std::bad_alloc();
  }
  csv_set_space_func(&parser_->csv, NoSpace);
}

CsvReader::~CsvReader() { csv_free(&parser_->csv); }

bool CsvReader::Next(CsvRecord* record) {
  Parser& parser = *parser_;
  while (parser.taken == parser.done_count) {
    parser.taken = parser.done_count = 0;
    if (malformed_line_ != 0 || finished_) return false;
    if (!FeedNextLine()) Finish();
  }
  std::swap(*record, parser.done[parser.taken++]);
  return true;
}

bool CsvReader::FeedNextLine() {
  size_t end = buffer_.find('\n', buffer_pos_);
  while (end == std::string::npos && !file_ended_) {
    buffer_.erase(0, buffer_pos_);
    buffer_pos_ = 0;
    const size_t old_size = buffer_.size();
    buffer_.resize(old_size + kReadBlock);
    const size_t got = source_(buffer_.data() + old_size, kReadBlock);
    buffer_.resize(old_size + got);
    file_ended_ = got == 0;
    end = buffer_.find('\n', old_size);
  }
  if (at_start_) {
    at_start_ = false;
    if (std::string_view(buffer_)
            .substr(buffer_pos_)
            .starts_with(kByteOrderMark)) {
      buffer_pos_ += kByteOrderMark.size();
    }
  }
  if (buffer_pos_ == buffer_.size()) return false;
  const size_t line_end = end == std::string::npos ? buffer_.size() : end + 1;
  const std::string_view line(buffer_.data() + buffer_pos_,
                              line_end - buffer_pos_);
  buffer_pos_ = line_end;
  ++lines_fed_;

  Parser& parser = *parser_;
  CsvRecord& current = parser.current;
  parser.line_fed = lines_fed_;
  if (!parser.current_begun && IsLineEnd(line[0]) &&
      std::all_of(line.begin(), line.end(), IsLineEnd)) {
    return true;  // An empty line, which libcsv passes over too.
  }
  if (!parser.current_begun) {
    parser.current_begun = true;
    current.line = lines_fed_;
  }
  if (current.text.size() < CsvRecord::kMaxShownBytes) {
    current.text.append(
        line.substr(0, CsvRecord::kMaxShownBytes - current.text.size()));
  }
  if (csv_parse(&parser.csv, line.data(), line.size(), Parser::OnValue,
                Parser::OnRecordEnd, &parser) != line.size()) {
    if (csv_error(&parser.csv) != CSV_EPARSE) throw std::bad_alloc();
    malformed_line_ = lines_fed_;
  }
  return true;
}

void CsvReader::Finish() {
  finished_ = true;
  if (csv_fini(&parser_->csv, Parser::OnValue, Parser::OnRecordEnd,
               parser_.get()) != 0) {
    malformed_line_ = std::max<int64_t>(lines_fed_, 1);
  }
}

}  // namespace gophertab
