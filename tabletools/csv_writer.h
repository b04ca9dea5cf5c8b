// Writes CSV (RFC 4180): values separated by commas, a value in double
// quotes, with each quote in it doubled, exactly when it holds a double
// quote, a comma, a CR or an LF; records ended by CR LF. What the values
// mean (numbers, dates) is the caller's: this writes bytes.

#ifndef TABLETOOLS_CSV_WRITER_H_
#define TABLETOOLS_CSV_WRITER_H_

#include <span>
#include <string>
#include <string_view>

namespace gophertab {

// Appends value to *line as one CSV value, quoted when it needs it.
void AppendCsvValue(std::string_view value, std::string* line);

// Appends the values as one CSV record, its CR LF included. A record of one
// empty value is written as "" so that it is not an empty line.
void AppendCsvRecord(std::span<const std::string> values, std::string* line);

}  // namespace gophertab

#endif  // TABLETOOLS_CSV_WRITER_H_
