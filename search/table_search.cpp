#include "search/table_search.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "common/engine/engine.h"
#include "common/engine/field_kind.h"
#include "common/engine/folded_text.h"
#include "common/table_layout.h"
#include "common/text_routines.h"
#include "search/record_listing.h"
#include "search/search_term.h"

namespace gophertab {

namespace {

// A text field is searched for the words as a prefix; every other field,
// and one of no kind, for the first word as a number.
bool IsAlphaSearch(std::optional<FieldKind> kind) {
  return kind && *kind == FieldKind::kAlpha;
}

// One search of an open table; every step answers the outcome that ends
// the search, or nullopt to go on.
class SearchRun {
 public:
  SearchRun(const TableSearch& search, const RecordSink& sink)
      : search_(search), sink_(sink) {}

  SearchResult Run();

 private:
  // A stop after `records` were handed to the sink.
  static SearchResult Stop(EngineResult code, int64_t records = 0) {
    return {.outcome = SearchOutcome::kEngineStop,
            .code = code,
            .records = records};
  }
  SearchResult ListMatches();
  // kVisitor on a text or date field: every record in table order whose
  // value matches.
  SearchResult ListVisitorMatches(FieldKind kind);
  // The result that starts the result loop: 0 when the current record is
  // the first match. Sets *ended when the search ends before the loop.
  EngineResult SearchAlpha(std::optional<SearchResult>* ended);
  EngineResult SearchNumber(std::optional<SearchResult>* ended);

  const TableSearch& search_;
  const RecordSink& sink_;
  TableHandle table_ = 0;
  RecordHandle record_ = 0;
  FieldHandle field_ = 0;
};

SearchResult SearchRun::Run() {
  bool exists = false;
  if (TableExists(search_.table, &exists) != kSuccess || !exists) {
    return {.outcome = SearchOutcome::kNoSuchTable};
  }
  if (OpenTable(search_.table, &table_, 0, true) != kSuccess) {
    return {.outcome = SearchOutcome::kNotATable};
  }
  SearchResult result;
  if (const EngineResult opened = OpenRecordBuffer(table_, &record_);
      opened != kSuccess) {
    result = Stop(opened);
  } else if (FindFieldHandle(table_, search_.field, &field_) != kSuccess) {
    result = {.outcome = SearchOutcome::kNoSuchField};
  } else {
    result = ListMatches();
  }
  const EngineResult closed = CloseTable(table_);
  if (closed != kSuccess && result.outcome != SearchOutcome::kEngineStop) {
    result = Stop(closed, result.records);
  }
  return result;
}

SearchResult SearchRun::ListVisitorMatches(FieldKind kind) {
  const size_t index = static_cast<size_t>(field_ - 1);
  std::function<bool(const FieldView&)> matches;
  std::string term;
  bool prefix = false;
  double date = 0;
  if (kind == FieldKind::kAlpha) {
    const SearchRequest request = SearchRequestFromWords(search_.words);
    prefix = request.search_mode == kSearchClosest;
    term = FoldedText(request.search_term);
    matches = [&](const FieldView& value) {
      return !value.blank && !value.text.empty() &&
             FoldedMatches(value.text, term, prefix);
    };
  } else {
    const std::optional<DateWords> words = DateFromWords(search_.words);
    int16_t month = 0, day = 0, year = 0;
    int32_t encoded = 0;
    if (!words || (words->is_day_number
                       ? words->day_number > INT32_MAX ||
                             DecodeDate(static_cast<int32_t>(words->day_number),
                                        &month, &day, &year) != kSuccess
                       : EncodeDate(static_cast<int16_t>(words->month),
                                    static_cast<int16_t>(words->day),
                                    static_cast<int16_t>(words->year),
                                    &encoded) != kSuccess)) {
      return {.outcome = SearchOutcome::kIllegalDate};
    }
    date = words->is_day_number ? static_cast<double>(words->day_number)
                                : static_cast<double>(encoded);
    matches = [&](const FieldView& value) {
      return !value.blank && value.number == date;
    };
  }
  const EngineResult not_found =
      kind == FieldKind::kAlpha ? kRecordNotFound : kSuccess;
  const std::vector<ListedField> fields = ListedFields(table_);
  SearchResult result = {.outcome = SearchOutcome::kListed};
  const RecordVisit visit = [&](std::span<const FieldView> values) {
    if (index < values.size() && matches(values[index])) {
      sink_(RecordBlockOfViews(fields, values));
      ++result.records;
    }
    return true;
  };
  // The first key field has the table's folded index, where it is current.
  bool indexed = false;
  EngineResult read = kSuccess;
  int16_t key_count = 0;
  if (kind == FieldKind::kAlpha && field_ == 1 &&
      CountKeyFields(table_, &key_count) == kSuccess && key_count > 0) {
    read = VisitFoldedKeyMatches(table_, term, prefix, visit, &indexed);
  }
  if (!indexed && kind == FieldKind::kAlpha) {
    read = VisitFoldedMatches(table_, field_, term, prefix, visit);
  } else if (!indexed) {
    read = VisitRecords(table_, visit);
  }
  if (read != kSuccess && read != kTableEmpty) {
    result = Stop(read, result.records);
  } else if (result.records == 0) {
    result = {.outcome = SearchOutcome::kNoMatch, .code = not_found};
  }
  return result;
}

SearchResult SearchRun::ListMatches() {
  std::string type;
  // Not examined: a type that cannot be read names no kind, so the number
  // search follows, and its own engine calls report what fails.
  static_cast<void>(GetFieldType(table_, field_, kFieldNameSize, &type));
  const std::optional<FieldKind> kind = FieldKindOf(type);
  if (search_.kind == SearchKind::kVisitor && kind &&
      (*kind == FieldKind::kAlpha || *kind == FieldKind::kDate)) {
    return ListVisitorMatches(*kind);
  }
  std::optional<SearchResult> ended;
  EngineResult last_result =
      IsAlphaSearch(kind) ? SearchAlpha(&ended) : SearchNumber(&ended);
  if (ended) return *ended;
  const std::vector<ListedField> fields = ListedFields(table_);
  SearchResult result = {.outcome = SearchOutcome::kListed};
  while (last_result == kSuccess) {
    sink_(RecordBlock(table_, record_, fields));
    ++result.records;
    // The buffer holds the record just listed: the next match is the next
    // record with its value in the field.
    last_result = SearchField(table_, record_, field_, kSearchNext);
  }
  // Not found ends the matches; any other failure (a damaged table) stops
  // the search, so that a partial list is never taken for a whole one.
  if (last_result != kRecordNotFound) {
    result = Stop(last_result, result.records);
  } else if (result.records == 0) {
    result.outcome = SearchOutcome::kNoMatch;
  }
  return result;
}

EngineResult SearchRun::SearchAlpha(std::optional<SearchResult>* ended) {
  const SearchRequest request = SearchRequestFromWords(search_.words);
  if (const EngineResult put = PutAlpha(record_, field_, request.search_term);
      put != kSuccess) {
    *ended = Stop(put);
    return put;
  }
  // Whether anything was found is decided by the prefix test on the record
  // that is current afterwards, for both modes; only a failure stops here.
  const EngineResult searched =
      SearchField(table_, record_, field_, request.search_mode);
  if (searched != kSuccess && searched != kRecordNotFound) {
    *ended = Stop(searched);
    return searched;
  }
  const EngineResult got = GetRecord(table_, record_);
  if (got == kNoCurrentRecord) {
    // Only an empty table has no record current after a search.
    *ended = {.outcome = SearchOutcome::kNoMatch, .code = got};
    return got;
  }
  std::string found_text;
  if (const EngineResult failed =
          got != kSuccess ? got
                          : GetAlpha(record_, field_, kAlphaSize, &found_text);
      failed != kSuccess) {
    *ended = Stop(failed);
    return failed;
  }
  if (!BeginsWithSearchTerm(found_text, request.search_term)) {
    *ended = {.outcome = SearchOutcome::kNoMatch, .code = kRecordNotFound};
    return kRecordNotFound;
  }
  return kSuccess;
}

EngineResult SearchRun::SearchNumber(std::optional<SearchResult>* ended) {
  // Only the first search word counts, '*' and all.
  const NumberConversion number =
      NumberFromText(std::string(NumberWord(search_.words)));
  if (number.error_position != 0) {
    *ended = {.outcome = SearchOutcome::kIllegalNumber};
    return kSuccess;
  }
  if (const EngineResult put = PutLong(record_, field_, number.value);
      put != kSuccess) {
    *ended = Stop(put);
    return put;
  }
  return SearchField(table_, record_, field_, kSearchFirst);
}

}  // namespace

bool LoadSearchEngine(std::string* error_text) {
  return LoadEngine(error_text);
}

EngineResult StartSearchEngine() { return InitEngine(); }

EngineResult EndSearchEngine() { return ExitEngine(); }

std::string NotATableReason() { return OpenFailureLine(); }

SearchResult SearchTable(const TableSearch& search, const RecordSink& sink) {
  return SearchRun(search, sink).Run();
}

std::string_view NumberWord(std::span<const std::string> words) {
  return words.empty() ? std::string_view() : std::string_view(words[0]);
}

}  // namespace gophertab
