#include "tabletools/import_table.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/text_routines.h"
#include "common/tool_runtime.h"
#include "tabletools/data_file.h"
#include "tabletools/engine_report.h"
#include "tabletools/record_source.h"
#include "tabletools/status_row.h"

namespace gophertab {

namespace {

void (*import_step_hook)(ImportStep) = nullptr;

}  // namespace

void SetImportStepHook(void (*hook)(ImportStep step)) {
  import_step_hook = hook;
}

void PassImportStep(ImportStep step) {
  if (import_step_hook != nullptr) import_step_hook(step);
}

ImportTable::ImportTable(ToolContext& context, const std::string& name)
    : closed_(std::make_shared<EngineResult>(kSuccess)) {
  const EngineResult opened = OpenTable(name, &table_, 0, false);
  ReportEngineResult(context, opened);
  if (opened != kSuccess) ReportOpenFailure(context);
  const EngineResult buffered = OpenRecordBuffer(table_, &record_);
  ReportEngineResult(context, buffered);
  const EngineResult counted = CountFields(table_, &field_count_);
  ReportEngineResult(context, counted);
  int16_t key_count = 0;
  keyless_ = counted == kSuccess &&
             CountKeyFields(table_, &key_count) == kSuccess && key_count == 0;
  ready_ = opened == kSuccess && buffered == kSuccess && counted == kSuccess;
  context.InstallExitHandler([&context, closed = closed_](int) {
    ReportEngineResult(context, *closed);
  });
}

ImportTable::~ImportTable() {
  if (table_ == 0) return;
  if (keyless_ && !saved_whole_) {
    // What this run appended goes: the table takes the whole data file or
    // nothing of it.
    static_cast<void>(AbandonTable(table_));
  } else {
    *closed_ = CloseTable(table_);
  }
}

EngineResult ImportTable::Save() {
  const EngineResult saved = SaveTable(table_);
  if (saved == kSuccess) saved_whole_ = true;
  return saved;
}

EngineResult ImportTable::Abandon() {
  const EngineResult abandoned = AbandonTable(table_);
  table_ = 0;
  return abandoned;
}

namespace {

// Lines held before the held records are stored and every line shown:
// bounds the memory that their outcomes and refused lines take.
constexpr size_t kMostLinesHeld = size_t{1} << 24;
constexpr size_t kMostRefusedLinesHeld = 4096;

// The lines read and not yet shown, from first_ on: each line's record held
// by the engine (HoldRecord, noted with the text shown if it fails) until
// it is appended, or the line refused. The lines are shown in data-file
// order, each as one stored on its own would be, as soon as every line
// before it is: at once while the records come in key order (the engine
// appends them as they come), else once Store has appended the rest in key
// order (AppendHeldRecords).
class HeldLines {
 public:
  HeldLines(ImportTable& table, StatusRow& status, ImportCounts& counts)
      : table_(table),
        status_(status),
        counts_(counts),
        stored_([this](int32_t number, std::string_view note,
                       EngineResult result) { Note(number, note, result); }) {}

  // Holds the record read from line number (the line after the last one
  // added) into table.Record(), and blanks the buffer for the next.
  void AddRecord(int32_t number, const std::string& shown) {
    outcomes_.push_back(kHeld);
    const EngineResult held =
        HoldRecord(table_.Handle(), table_.Record(), number, shown, stored_);
    if (held != kSuccess) Note(number, shown, held);
    Emptied(number);
    ShowKnown();
    if (outcomes_.size() == kMostLinesHeld) Store();
  }

  // Holds line number, whose puts were refused (*shown taken).
  void AddRefused(int32_t number, std::string* shown,
                  const std::vector<EngineResult>& refused) {
    outcomes_.push_back(kRefused);
    refused_.push_back({std::move(*shown), refused});
    Emptied(number);
    ShowKnown();
    if (outcomes_.size() == kMostLinesHeld ||
        refused_.size() == kMostRefusedLinesHeld) {
      Store();
    }
  }

  // Appends the records held and shows every line held, in order.
  void Store() {
    unstored_ = AppendHeldRecords(table_.Handle(), stored_);
    for (uint8_t& outcome : outcomes_) {
      if (outcome == kHeld) outcome = kUnstored;
    }
    ShowKnown();
    first_ += static_cast<int32_t>(outcomes_.size());
    outcomes_.clear();
    shown_ = 0;
    refused_.clear();
    next_refused_ = 0;
    failed_.clear();
    next_failed_ = 0;
    emptied_.clear();
    next_emptied_ = 0;
  }

 private:
  enum Outcome : uint8_t {
    kHeld,
    kStored,
    kExists,
    kFailed,
    kRefused,
    kUnstored
  };
  struct Refused {
    std::string shown;
    std::vector<EngineResult> refused;
  };
  struct Failed {
    int32_t number;
    EngineResult result;
    std::string shown;
  };

  // The outcome of line number's record.
  void Note(int32_t number, std::string_view note, EngineResult result) {
    uint8_t& outcome = outcomes_[static_cast<size_t>(number - first_)];
    if (result == kSuccess) {
      outcome = kStored;
    } else if (result == kKeyExists) {
      outcome = kExists;
    } else {
      outcome = kFailed;
      // Records stored after waiting come in key order.
      if (!failed_.empty() && failed_.back().number > number) {
        failed_in_order_ = false;
      }
      failed_.push_back({number, result, std::string(note)});
    }
  }

  // Blanks the buffer after line number, keeping a failure to show.
  void Emptied(int32_t number) {
    const EngineResult emptied = EmptyRecordBuffer(table_.Record());
    if (emptied != kSuccess) emptied_.emplace_back(number, emptied);
  }

  // Shows the lines not yet shown up to the first whose record waits.
  void ShowKnown() {
    if (!failed_in_order_) {
      std::sort(
          failed_.begin() + static_cast<long>(next_failed_), failed_.end(),
          [](const Failed& a, const Failed& b) { return a.number < b.number; });
      failed_in_order_ = true;
    }
    for (; shown_ < outcomes_.size() && outcomes_[shown_] != kHeld; ++shown_) {
      const int32_t number = first_ + static_cast<int32_t>(shown_);
      switch (outcomes_[shown_]) {
        case kStored:
          status_.OverwriteCount(number, 5);
          break;
        case kExists:
          status_.Overwrite(RightAligned("", 7) + " exists");
          ++counts_.existing;
          break;
        case kRefused: {
          const Refused& refused = refused_[next_refused_++];
          for (EngineResult put : refused.refused) status_.Report(put);
          status_.WriteLine(refused.shown);
          ++counts_.not_stored;
          break;
        }
        case kFailed: {
          const Failed& failed = failed_[next_failed_++];
          status_.MoveToRowStart();
          status_.Report(failed.result);
          status_.WriteLine(failed.shown);
          ++counts_.not_stored;
          break;
        }
        default:
          // Never appended: not stored, the failure that ended the
          // appending shown once.
          if (unstored_ != kSuccess) {
            status_.MoveToRowStart();
            status_.Report(unstored_);
            unstored_ = kSuccess;
          }
          ++counts_.not_stored;
          break;
      }
      if (next_emptied_ < emptied_.size() &&
          emptied_[next_emptied_].first == number) {
        status_.Report(emptied_[next_emptied_++].second);
      }
    }
  }

  ImportTable& table_;
  StatusRow& status_;
  ImportCounts& counts_;
  const HeldRecordStored stored_;
  EngineResult unstored_ = kSuccess;  // Why records were not appended.
  int32_t first_ = 1;                 // The line of outcomes_[0].
  std::vector<uint8_t> outcomes_;     // Of every line held, in order.
  size_t shown_ = 0;                  // Lines of outcomes_ shown.
  std::vector<Refused> refused_;      // In data-file order.
  size_t next_refused_ = 0;
  std::vector<Failed> failed_;  // Sorted by line while failed_in_order_.
  bool failed_in_order_ = true;
  size_t next_failed_ = 0;
  std::vector<std::pair<int32_t, EngineResult>> emptied_;
  size_t next_emptied_ = 0;
};

}  // namespace

ImportCounts ImportRecords(ToolContext& context, RecordSource& source,
                           ImportTable& table, StatusRow& status,
                           bool* illegal_format) {
  *illegal_format = false;
  ImportCounts counts;
  HeldLines held(table, status, counts);
  std::string shown;
  RecordLineReading reading;
  for (;;) {
    bool read = false;
    try {
      read = source.Next(table.Record(), &shown, &reading);
    } catch (...) {
      // A failed read ends the import as it would one line at a time: the
      // lines before it stored and shown.
      held.Store();
      throw;
    }
    if (!read) break;
    // Before anything of the record is stored or shown; the lines before
    // it are, as a stop between records leaves them.
    if (context.Env().PendingStopSignal() != 0) {
      held.Store();
      StopIfSignalled(context);
    }
    ++counts.lines;
    if (reading.number_too_large) {
      held.Store();
      for (EngineResult refused : reading.refused_puts) status.Report(refused);
      status.WriteLine(shown);
      *illegal_format = true;
      return counts;
    }
    if (reading.refused_puts.empty()) {
      held.AddRecord(counts.lines, shown);
    } else {
      held.AddRefused(counts.lines, &shown, reading.refused_puts);
    }
  }
  held.Store();
  return counts;
}

}  // namespace gophertab
