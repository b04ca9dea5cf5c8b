// The search of one field of one table that Seekwell and the search glue
// share: one call that checks table and field, runs the search and hands
// every listed record to a sink, answering with a typed outcome that each
// caller shows in its own way.

#ifndef SEARCH_TABLE_SEARCH_H_
#define SEARCH_TABLE_SEARCH_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/engine/engine_result.h"

namespace gophertab {

enum class SearchKind {
  // Seekwell's own search: a text field for the words as a prefix of the
  // first value at or after them (search_term.h), every other field for
  // the first word as a number.
  kSeekwell,
  // The visitor's search: a text field for the words as folded_text.h
  // compares them (equal, or with a '*' ending them, every value that
  // begins with the words before it), a date field for the date the words
  // give (DateFromWords), each in table order; a number field as
  // kSeekwell does. Blank values never match. The first key field of a
  // keyed table is searched through the table's folded index where it is
  // current (VisitFoldedKeyMatches), any other field by reading the table.
  kVisitor,
};

struct TableSearch {
  std::string_view table;  // The table's name as the engine opens it.
  std::string_view field;
  std::span<const std::string> words;  // After table and field.
  SearchKind kind = SearchKind::kSeekwell;
};

enum class SearchOutcome {
  kListed,         // One or more records went to the sink.
  kNoMatch,        // No record matches (the table may be empty).
  kNoSuchTable,    // No file of the table.
  kNotATable,      // The file cannot be opened as a table.
  kNoSuchField,    // The table has no field of that name.
  kIllegalNumber,  // The first word is no number, for a field of numbers.
  kIllegalDate,    // kVisitor: the words are no date, for a date field.
  kEngineStop,     // An engine call failed: code says which.
};

struct SearchResult {
  SearchOutcome outcome = SearchOutcome::kNoMatch;
  // kEngineStop: the failure. kNoMatch: the engine result with which
  // Seekwell ends a text search that found nothing (kRecordNotFound, or
  // for kSeekwell kNoCurrentRecord when the table is empty); 0 after a
  // number or date search.
  EngineResult code = kSuccess;
  int64_t records = 0;  // Handed to the sink.
};

// Takes the listing of one matching record (record_listing.h's
// RecordBlock), in table order. It may stop the tool (a stop signal).
using RecordSink = std::function<void(std::string_view block)>;

// The engine around the searches of one process, for a caller that uses
// nothing else of it: LoadSearchEngine loads it once (false, with the
// text that follows "Engine error: ", when it cannot be loaded: LoadEngine
// of the engine), StartSearchEngine starts it and EndSearchEngine ends it
// (InitEngine and ExitEngine).
bool LoadSearchEngine(std::string* error_text);
EngineResult StartSearchEngine();
EngineResult EndSearchEngine();

// After kNotATable: the line naming why the table's file could not be
// opened where it is not what the file holds (permission, too many open
// files, an I/O error, a journal beside it), for the site's keeper only;
// "" where the contents are at fault (OpenFailureLine of the engine).
std::string NotATableReason();

// Runs the search. REQUIRES: the engine is started. The table is opened
// for this search alone, so that every read answers from the table as it
// was at the open whatever another process saves meanwhile, and closed
// before this returns (a failed close after a listing is kEngineStop).
SearchResult SearchTable(const TableSearch& search, const RecordSink& sink);

// The first search word, the text that kIllegalNumber names ("" when there
// are none).
std::string_view NumberWord(std::span<const std::string> words);

}  // namespace gophertab

#endif  // SEARCH_TABLE_SEARCH_H_
