#include "search/seekwell.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/engine/field_kind.h"
#include "common/table_layout.h"
#include "common/text_routines.h"
#include "search/record_listing.h"
#include "search/result_files.h"
#include "search/search_term.h"
#include "search/seekwell_reports.h"

namespace gophertab {

namespace {

constexpr int kUsageExitCode = 1;
constexpr int kEngineFailureExitCode = 1;

// A text field is searched for the words as a prefix; every other field,
// and one of no kind, for the first word as a number.
bool IsAlphaSearch(std::optional<FieldKind> kind) {
  if (!kind) return false;
  switch (*kind) {
    case FieldKind::kAlpha:
      return true;
    case FieldKind::kNumber:
    case FieldKind::kCurrency:
    case FieldKind::kShort:
    case FieldKind::kDate:
      return false;
  }
  return false;
}

// One search of a table that the lock and the open results file surround:
// the checks of table and field, the search and the result loop.
class SearchDriver {
 public:
  SearchDriver(ToolContext& context, TextFile& results,
               const std::vector<std::string>& words)
      : context_(context),
        results_(results),
        table_name_(words[0]),
        field_name_(words[1]),
        search_words_(std::span(words).subspan(2)) {}

  // Ends with the table closed, or never opened.
  void SearchTable();

 private:
  void Check(EngineResult code) { CheckEngineResult(context_, results_, code); }
  // The result that starts the result loop: 0 when the current record is
  // the first match. SearchNumber answers false instead when the number is
  // illegal, which it reports in the results file.
  EngineResult SearchAlpha();
  bool SearchNumber(EngineResult* last_result);
  void ListMatches();

  ToolContext& context_;
  TextFile& results_;
  const std::string& table_name_;
  const std::string& field_name_;
  std::span<const std::string> search_words_;
  TableHandle table_ = 0;
  RecordHandle record_ = 0;
  FieldHandle field_ = 0;
};

void SearchDriver::SearchTable() {
  bool exists = false;
  if (TableExists(table_name_, &exists) != kSuccess || !exists) {
    WriteResultsLine(results_, NoSuchTableReport(table_name_));
    return;
  }
  if (OpenTable(table_name_, &table_, 0, true) != kSuccess) {
    WriteResultsLine(results_, NotATableReport(table_name_));
    return;
  }
  Check(OpenRecordBuffer(table_, &record_));
  if (FindFieldHandle(table_, field_name_, &field_) != kSuccess) {
    WriteResultsLine(results_, NoSuchFieldReport(field_name_));
  } else {
    ListMatches();
  }
  Check(CloseTable(table_));
}

void SearchDriver::ListMatches() {
  std::string type;
  // Not examined: a type that cannot be read names no kind, so the number
  // search follows, and its own engine calls report what fails.
  static_cast<void>(GetFieldType(table_, field_, kFieldNameSize, &type));
  EngineResult last_result = kSuccess;
  if (IsAlphaSearch(FieldKindOf(type))) {
    last_result = SearchAlpha();
  } else if (!SearchNumber(&last_result)) {
    return;
  }
  const std::vector<ListedField> fields = ListedFields(table_);
  while (last_result == kSuccess) {
    ListRecord(results_, table_, record_, fields);
    StopIfSignalled(context_);
    // The buffer holds the record just listed: the next match is the next
    // record with its value in the field.
    last_result = SearchField(table_, record_, field_, kSearchNext);
  }
  // Not found ends the matches; any other failure (a damaged table) stops
  // the search, so that a partial list is never taken for a whole one.
  if (last_result != kRecordNotFound) Check(last_result);
}

EngineResult SearchDriver::SearchAlpha() {
  const SearchRequest request = SearchRequestFromWords(search_words_);
  Check(PutAlpha(record_, field_, request.search_term));
  // Whether anything was found is decided by the prefix test on the record
  // that is current afterwards, for both modes; only a failure stops here.
  const EngineResult searched =
      SearchField(table_, record_, field_, request.search_mode);
  if (searched != kRecordNotFound) Check(searched);
  Check(GetRecord(table_, record_));
  std::string found_text;
  Check(GetAlpha(record_, field_, kAlphaSize, &found_text));
  const EngineResult last_result =
      BeginsWithSearchTerm(found_text, request.search_term) ? kSuccess
                                                            : kRecordNotFound;
  Check(last_result);
  return last_result;
}

bool SearchDriver::SearchNumber(EngineResult* last_result) {
  // Only the first search word counts, '*' and all.
  const std::string text = search_words_.empty() ? "" : search_words_[0];
  const NumberConversion number = NumberFromText(text);
  if (number.error_position != 0) {
    WriteResultsLine(results_, IllegalNumberReport(text));
    return false;
  }
  Check(PutLong(record_, field_, number.value));
  *last_result = SearchField(table_, record_, field_, kSearchFirst);
  return true;
}

}  // namespace

void CheckEngineResult(ToolContext& context, TextFile& results,
                       EngineResult code) {
  if (code == kSuccess) return;
  const std::string line = EngineStopPrefix(code) + ErrorText(code);
  context.Con().WriteLine(line);
  if (results.IsOpen()) {
    WriteResultsLine(results, line);
    results.Close();
  }
  StopTool(kEngineFailureExitCode);
}

void RunSeekwell(ToolContext& context) {
  const std::string result_directory = ResultDirectory(context);
  // Declared before the results file, so that it is released after the file
  // is closed or discarded on every way out.
  const std::unique_ptr<FileLock> lock =
      LockResultFiles(context, result_directory);
  TextFile results(&context);
  CreateResultFiles(context, result_directory, results);

  const std::vector<std::string> words = CommandWords(context.Args());
  if (words.size() < 2) {
    WriteResultsLine(results, "usage: Seekwell table field what");
    results.Close();
    StopTool(kUsageExitCode);
  }
  CheckEngineResult(context, results, InitEngine());
  SearchDriver(context, results, words).SearchTable();
  results.Close();
  // The results file is closed: a failure reaches only the console.
  CheckEngineResult(context, results, ExitEngine());
}

}  // namespace gophertab
