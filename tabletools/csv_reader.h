// Reads a CSV file (RFC 4180, as spreadsheets write it) record by record,
// through libcsv: values separated by commas, any value in double quotes
// with "" for a quote inside it (then commas and line ends belong to the
// value), records ended by CR LF, LF or CR. A UTF-8 byte order mark at the
// start of the file is passed over; the bytes of every value are kept as
// they stand, blanks included. Empty lines give no record.

#ifndef TABLETOOLS_CSV_READER_H_
#define TABLETOOLS_CSV_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/text_scanner.h"

namespace gophertab {

class TextFile;

struct CsvRecord {
  std::vector<std::string> values;
  // The line of the file the record begins on, counted from 1 (lines end
  // at LF).
  int64_t line = 0;
  // The record as it stands in the file, its last line end left out; only
  // its first kMaxShownBytes bytes, enough to show which record is meant.
  std::string text;

  static constexpr size_t kMaxShownBytes = 1024;
};

class CsvReader {
 public:
  // Reads the bytes that source hands out (ByteSource: 0 at the end).
  explicit CsvReader(ByteSource source);
  // REQUIRES: file is open for reading, at its start, and outlives the
  // reader. A read error of the file is a runtime failure of the tool.
  explicit CsvReader(TextFile& file);
  ~CsvReader();
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // Reads the next record into *record (whose storage it reuses). False at
  // the end of the file, and where the file stops being CSV: then
  // Malformed() is true and MalformedLine() the line where that was seen
  // (a quote inside a value not begun with one, anything but a comma or a
  // line end after a closing quote, the file ending inside quotes).
  bool Next(CsvRecord* record);
  bool Malformed() const { return malformed_line_ != 0; }
  int64_t MalformedLine() const { return malformed_line_; }

 private:
  struct Parser;
  bool FeedNextLine();
  void Finish();

  ByteSource source_;
  std::unique_ptr<Parser> parser_;
  std::string buffer_;  // Bytes read and not yet fed.
  size_t buffer_pos_ = 0;
  bool at_start_ = true;  // Nothing fed yet: a byte order mark may follow.
  bool file_ended_ = false;
  bool finished_ = false;
  int64_t lines_fed_ = 0;
  int64_t malformed_line_ = 0;
};

}  // namespace gophertab

#endif  // TABLETOOLS_CSV_READER_H_
