#include "tabletools/import_table.h"

#include <span>
#include <string>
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

// Records read and not yet stored, at most: they are stored together
// (AppendRecords), and their lines then shown in data-file order.
constexpr size_t kBatchRecords = 256;
// Lines held, refused ones included, at most: bounds the memory.
constexpr size_t kBatchLines = 4 * kBatchRecords;

// The lines read since the batch was last stored, in data-file order, each
// shown on the status row as one stored on its own would be.
class ImportBatch {
 public:
  ImportBatch(ImportTable& table, StatusRow& status, ImportCounts& counts)
      : table_(table), status_(status), counts_(counts) {
    buffers_.push_back(table.Record());
    // As many buffers as the engine gives, one at least.
    while (buffers_.size() < kBatchRecords) {
      RecordHandle buffer = 0;
      if (OpenRecordBuffer(table.Handle(), &buffer) != kSuccess) break;
      buffers_.push_back(buffer);
    }
    lines_.resize(kBatchLines);
    results_.resize(buffers_.size());
  }

  // The blank buffer that the next line is read into.
  RecordHandle Next() const { return buffers_[records_]; }

  // Holds line number's line, just read into Next(): *shown (taken) and
  // the puts refused. A refused line's record is blanked for the next.
  void Add(int32_t number, std::string* shown,
           const std::vector<EngineResult>& refused) {
    Line& line = lines_[lines_held_++];
    line.number = number;
    line.shown.swap(*shown);
    line.refused = refused;
    if (refused.empty()) {
      line.record = static_cast<int>(records_++);
    } else {
      line.record = -1;
      line.emptied = EmptyRecordBuffer(Next());
    }
    if (records_ == buffers_.size() || lines_held_ == lines_.size()) Store();
  }

  // Stores the records held and shows every line held, in order.
  void Store() {
    const std::span<const RecordHandle> records(buffers_.data(), records_);
    const std::span<EngineResult> results(results_.data(), records_);
    if (records_ > 0) {
      static_cast<void>(AppendRecords(table_.Handle(), records, results));
    }
    for (size_t i = 0; i < lines_held_; ++i) Show(lines_[i]);
    lines_held_ = 0;
    records_ = 0;
  }

 private:
  struct Line {
    int32_t number = 0;
    std::string shown;
    std::vector<EngineResult> refused;
    int record = -1;  // Its buffer's index; -1 for a refused line.
    EngineResult emptied = kSuccess;
  };

  void Show(Line& line) {
    for (EngineResult refused : line.refused) status_.Report(refused);
    if (line.record < 0) {
      status_.WriteLine(line.shown);
      ++counts_.not_stored;
    } else {
      const size_t at = static_cast<size_t>(line.record);
      const EngineResult result = results_[at];
      if (result == kSuccess) {
        status_.OverwriteCount(line.number, 5);
      } else if (result == kKeyExists) {
        status_.Overwrite(RightAligned("", 7) + " exists");
        ++counts_.existing;
      } else {
        status_.MoveToRowStart();
        status_.Report(result);
        status_.WriteLine(line.shown);
        ++counts_.not_stored;
      }
      line.emptied = EmptyRecordBuffer(buffers_[at]);
    }
    if (line.emptied != kSuccess) status_.Report(line.emptied);
  }

  ImportTable& table_;
  StatusRow& status_;
  ImportCounts& counts_;
  std::vector<RecordHandle> buffers_;
  std::vector<EngineResult> results_;
  size_t records_ = 0;  // Buffers filled with records to store.
  std::vector<Line> lines_;
  size_t lines_held_ = 0;
};

}  // namespace

ImportCounts ImportRecords(ToolContext& context, RecordSource& source,
                           ImportTable& table, StatusRow& status,
                           bool* illegal_format) {
  *illegal_format = false;
  ImportCounts counts;
  ImportBatch batch(table, status, counts);
  std::string shown;
  RecordLineReading reading;
  for (;;) {
    bool read = false;
    try {
      read = source.Next(batch.Next(), &shown, &reading);
    } catch (...) {
      // A failed read ends the import as it would one line at a time: the
      // lines before it stored and shown.
      batch.Store();
      throw;
    }
    if (!read) break;
    // Before anything of the record is stored or shown; the lines before
    // it are, as a stop between records leaves them.
    if (context.Env().PendingStopSignal() != 0) {
      batch.Store();
      StopIfSignalled(context);
    }
    ++counts.lines;
    if (reading.number_too_large) {
      batch.Store();
      for (EngineResult refused : reading.refused_puts) status.Report(refused);
      status.WriteLine(shown);
      *illegal_format = true;
      return counts;
    }
    batch.Add(counts.lines, &shown, reading.refused_puts);
  }
  batch.Store();
  return counts;
}

}  // namespace gophertab
