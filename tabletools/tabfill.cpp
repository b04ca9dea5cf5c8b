#include "tabletools/tabfill.h"

#include <memory>
#include <string>

#include "common/console.h"
#include "common/engine/engine.h"
#include "common/text_file.h"
#include "common/text_routines.h"
#include "common/tool_about.h"
#include "common/tool_runtime.h"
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

ImportOutcome Ended(int exit_code) {
  ImportOutcome outcome;
  outcome.exit_code = exit_code;
  return outcome;
}

// Imports the data file of name into its table under the table's turn:
// when it returns, or a stop leaves it, the table is closed and the data
// file removed or back under its name.
ImportOutcome ImportDataFile(ToolContext& context, const std::string& name) {
  // Also before a table that is not there yet: one being made appears
  // when its maker's turn ends.
  const TableTurn turn(context, name, kTabfillDataFileKept);
  KeyedImport::Recover(context, name);
  bool exists = false;
  ReportEngineResult(context, TableExists(name, &exists));
  if (exists && !KeylessImport::Recover(context, name)) {
    return Ended(kTabfillDataFileKept);
  }
  // Again under the turn: a run that held it before may have imported and
  // removed the file, and this run must then end as if started after it.
  TextFile data_file(&context);
  if (!TextFileExists(data_file, DataFileName(name))) {
    return Ended(kTabfillNoDataFile);
  }
  if (!exists) return Ended(kTabfillNoTable);
  context.Con().WriteLine("adding to Table: " + UpperCaseText(name) + ".DB");

  data_file.Assign(DataFileName(name));
  data_file.OpenForReading();
  DataFileClaim claim(data_file);
  ImportTable table(context, name);
  QedRecordSource source(data_file, table.FieldCount());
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
      ImportRecords(context, source, table, *status, &illegal_format);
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
void EndImport(ToolContext& context, const std::string& name,
               const ImportOutcome& outcome) {
  Console& con = context.Con();
  const std::string data_name = DataFileName(name);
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
  InstallExitHandler(context, kTabfillMessages);
  ReportEngineResult(context, InitEngine());
  std::string banner = "Tabfill, ";
  banner.append(kMakersNotice);
  banner.append(" vers 1.03 of 24-JAN-1993 ");
  banner.append(kMakersNotice);
  context.Con().WriteLine(banner);

  if (context.Args().empty()) StopTool(kTabfillNoDataFile);
  const std::string& name = context.Args()[0];
  TextFile data_file(&context);
  if (!TextFileExists(data_file, DataFileName(name)) &&
      !KeylessImport::HasLeftovers(context, name)) {
    StopTool(kTabfillNoDataFile);
  }
  EndImport(context, name, ImportDataFile(context, name));
}

}  // namespace gophertab
