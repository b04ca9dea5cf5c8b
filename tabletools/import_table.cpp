#include "tabletools/import_table.h"

#include <string>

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

ImportCounts ImportRecords(ToolContext& context, RecordSource& source,
                           ImportTable& table, StatusRow& status,
                           bool* illegal_format) {
  *illegal_format = false;
  ImportCounts counts;
  std::string shown;
  RecordLineReading reading;
  while (source.Next(table.Record(), &shown, &reading)) {
    // Before anything of the record is stored or shown.
    StopIfSignalled(context);
    ++counts.lines;
    for (EngineResult refused : reading.refused_puts) status.Report(refused);
    if (reading.number_too_large) {
      status.WriteLine(shown);
      *illegal_format = true;
      return counts;
    }
    if (!reading.refused_puts.empty()) {
      status.WriteLine(shown);
      ++counts.not_stored;
    } else {
      const EngineResult result = AppendRecord(table.Handle(), table.Record());
      if (result == kSuccess) {
        status.OverwriteCount(counts.lines, 5);
      } else if (result == kKeyExists) {
        status.Overwrite(RightAligned("", 7) + " exists");
        ++counts.existing;
      } else {
        status.MoveToRowStart();
        status.Report(result);
        status.WriteLine(shown);
        ++counts.not_stored;
      }
    }
    const EngineResult emptied = EmptyRecordBuffer(table.Record());
    if (emptied != kSuccess) status.Report(emptied);
  }
  return counts;
}

}  // namespace gophertab
