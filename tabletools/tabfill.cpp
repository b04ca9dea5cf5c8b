#include "tabletools/tabfill.h"

#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/engine/engine.h"
#include "common/text_file.h"
#include "common/text_routines.h"
#include "common/tool_about.h"
#include "common/tool_runtime.h"
#include "tabletools/csv_record_source.h"
#include "tabletools/csv_records.h"
#include "tabletools/data_file.h"
#include "tabletools/data_file_claim.h"
#include "tabletools/engine_report.h"
#include "tabletools/import_strategy.h"
#include "tabletools/import_table.h"
#include "tabletools/record_source.h"
#include "tabletools/status_row.h"
#include "tabletools/table_turn.h"

namespace gophertab {

namespace {

constexpr ExitMessage kTabfillMessages[] = {
    {kTabfillDone, "Terminated successfully"},
    {kTabfillNoDataFile, "<fname>.QED not found"},
    {kTabfillNoTable, "no such Table"},
    {kTabfillIllegalFormat, "illegal format in QED-file"},
    {kTabfillDataFileKept, "not every line added, QED-file kept"},
};
// With -c the data file is the CSV file.
constexpr ExitMessage kTabfillCsvMessages[] = {
    {kTabfillDone, "Terminated successfully"},
    {kTabfillNoDataFile, "<fname>.CSV not found"},
    {kTabfillNoTable, "no such Table"},
    {kTabfillIllegalFormat, "illegal format in CSV-file"},
    {kTabfillDataFileKept, "not every line added, CSV-file kept"},
};

ImportOutcome Ended(int exit_code) {
  ImportOutcome outcome;
  outcome.exit_code = exit_code;
  return outcome;
}

// Imports the data file data_name (name's data file, or with from_csv its
// CSV file) into its table under the table's turn: when it returns, or a
// stop leaves it, the table is closed and the data file removed or back
// under its name.
ImportOutcome ImportDataFile(ToolContext& context, const std::string& name,
                             const std::string& data_name, bool from_csv) {
  // Also before a table that is not there yet: one being made appears
  // when its maker's turn ends.
  const TableTurn turn(context, name, kTabfillDataFileKept);
  KeyedImport::Recover(context, name);
  bool exists = false;
  ReportEngineResult(context, TableExists(name, &exists));
  if (exists && !KeylessImport::Recover(context, name, data_name)) {
    return Ended(kTabfillDataFileKept);
  }
  // Again under the turn: a run that held it before may have imported and
  // removed the file, and this run must then end as if started after it.
  TextFile data_file(&context);
  if (!TextFileExists(data_file, data_name)) return Ended(kTabfillNoDataFile);
  if (!exists) return Ended(kTabfillNoTable);
  context.Con().WriteLine("adding to Table: " + UpperCaseText(name) + ".DB");

  data_file.Assign(data_name);
  data_file.OpenForReading();
  DataFileClaim claim(data_file);
  ImportTable table(context, name);
  std::unique_ptr<RecordSource> source;
  if (from_csv) {
    auto csv_source = std::make_unique<CsvRecordSource>(data_file, table);
    // A header that does not name the table's fields: nothing stored.
    if (!csv_source->HeaderProblem().empty()) {
      context.Con().WriteLine(csv_source->HeaderProblem());
      return Ended(kTabfillIllegalFormat);
    }
    source = std::move(csv_source);
  } else {
    source = std::make_unique<QedRecordSource>(data_file, table.FieldCount());
  }
  // Shared with the exit handler, which paints the final state on every way
  // out, after this function has returned.
  auto status = std::make_shared<StatusRow>(context);
  status->Start(RightAligned("", 7) + " records");
  context.InstallExitHandler([status](int exit_code) {
    if (exit_code == kRuntimeFailureExitCode) {
      status->FinishAfterFailure();
    } else {
      status->Finish();
    }
  });
  bool illegal_format = false;
  const ImportCounts counts =
      ImportRecords(context, *source, table, *status, &illegal_format);
  if (illegal_format) return Ended(kTabfillIllegalFormat);
  data_file.Close();
  PassImportStep(ImportStep::kLinesRead);

  if (!table.Ready()) {
    return KeptDataFile(*status, claim, counts, claim.Look());
  }
  KeyedImport keyed(context);
  KeylessImport keyless(context);
  ImportStrategy& strategy =
      table.Keyless() ? static_cast<ImportStrategy&>(keyless) : keyed;
  return strategy.Commit(table, claim, counts, *status);
}

// Writes the outcome's lines and ends the tool with its exit code.
void EndImport(ToolContext& context, const std::string& data_name,
               const ImportOutcome& outcome) {
  Console& con = context.Con();
  if (!outcome.kept_as.empty()) {
    con.WriteLine(data_name + " read is kept as " + outcome.kept_as);
  }
  if (outcome.data_file == DataFileState::kHeldOpen) {
    con.WriteLine(data_name + " is held open by another program");
  } else if (outcome.data_file == DataFileState::kChanged) {
    con.WriteLine(data_name + " was changed during the import");
  }
  if (outcome.show_counts) {
    con.WriteLine(std::to_string(outcome.counts.not_stored) + " of " +
                  std::to_string(outcome.counts.lines) + " lines not stored");
  }
  if (outcome.exit_code != kTabfillDone) StopTool(outcome.exit_code);
}

}  // namespace

void RunTabfill(ToolContext& context) {
  std::vector<std::string> args = context.Args();
  const bool from_csv = TakeCsvOption(&args);
  InstallExitHandler(context, from_csv ? std::span(kTabfillCsvMessages)
                                       : std::span(kTabfillMessages));
  ReportEngineResult(context, InitEngine());
  std::string banner = "Tabfill, ";
  banner.append(kMakersNotice);
  banner.append(" vers 1.03 of 24-JAN-1993 ");
  banner.append(kMakersNotice);
  context.Con().WriteLine(banner);

  if (args.empty()) StopTool(kTabfillNoDataFile);
  const std::string& name = args[0];
  const std::string data_name =
      from_csv ? CsvFileName(name) : DataFileName(name);
  // Looked up, never opened, before the turn: an open would break the
  // lease of a run that is taking the file (data_file_claim.h), which
  // then keeps it as held open. Under the turn the file is opened.
  FileStamp stamp;
  FileError err;
  if (!context.Files().StampOf(data_name, &stamp, &err) &&
      !KeylessImport::HasLeftovers(context, data_name)) {
    StopTool(kTabfillNoDataFile);
  }
  EndImport(context, data_name,
            ImportDataFile(context, name, data_name, from_csv));
}

}  // namespace gophertab
