#include "tabletools/tabdump.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/engine/engine.h"
#include "common/leftovers.h"
#include "common/platform/paths.h"
#include "common/table_layout.h"
#include "common/text_file.h"
#include "common/tool_about.h"
#include "common/tool_runtime.h"
#include "tabletools/csv_records.h"
#include "tabletools/data_file.h"
#include "tabletools/engine_report.h"
#include "tabletools/schema_file.h"
#include "tabletools/table_turn.h"

namespace gophertab {

namespace {

// The way out when the table cannot be exported: the engine is still ended.
[[noreturn]] void StopWithoutTable(ToolContext& context) {
  StopOnEngineError(context, ExitEngine(), kTabdumpEngineError);
  StopTool(kTabdumpNoTable);
}

// Writes every record of the open table into data_file, from the first, in
// one pass, as data file lines or (as_csv) CSV records. Ends the tool with
// kTabdumpEngineError when the engine fails to give a record: a partial
// file is never taken for a complete one.
void WriteRecordLines(ToolContext& context, TableHandle table,
                      TextFile& data_file, bool as_csv) {
  const std::vector<TableField> fields = FieldsOfTable(table);
  std::string line;  // Reused from record to record.
  bool any = false;
  const EngineResult result =
      VisitRecords(table, [&](std::span<const FieldView> values) {
        StopIfSignalled(context);
        line.clear();
        if (as_csv) {
          AppendCsvRecordLine(values, fields, &line);
        } else {
          AppendRecordLine(values, fields, &line);
        }
        data_file.Write(line);
        any = true;
        return true;
      });
  // The first record's result is reported as GotoFirstRecord's would be
  // (kTableEmpty too, as is the rule); a later one ends the tool.
  if (!any) {
    ReportEngineResult(context, result);
    if (result == kSuccess || result == kTableEmpty) return;
    StopTool(kTabdumpEngineError);
  }
  StopOnEngineError(context, result, kTabdumpEngineError);
}

}  // namespace

void RunTabdump(ToolContext& context) {
  Console& con = context.Con();
  std::string banner = "Tabdump vers 1.01 from 29-DEC-92 ";
  banner.append(kMakersNotice);
  con.WriteLine(banner);
  std::vector<std::string> args = context.Args();
  const bool as_csv = TakeCsvOption(&args);
  const std::string name = args.empty() ? "" : args[0];
  StopOnEngineError(context, InitEngine(), kTabdumpEngineError);
  bool exists = false;
  // Also a reader's turn: two exports of one table never write at once,
  // and none reads a table that is being made. A turn only on a table that
  // is there, so that no lock file is left beside a name that is none.
  std::optional<TableTurn> turn;
  if (TableExists(name, &exists) == kSuccess && exists) {
    turn.emplace(context, name, kTabdumpNoTable);
    // The exports that killed runs left half written.
    RemoveOldLeftovers(context.Files(), context.Env(), DirectoryPart(name),
                       {UniqueFileShape(DataFileName(name)),
                        UniqueFileShape(SchemaFileName(name)),
                        UniqueFileShape(CsvFileName(name))});
  }
  if (TableExists(name, &exists) != kSuccess || !exists) {
    con.WriteLine("no such table: " + name);
    StopWithoutTable(context);
  }
  TableHandle table = 0;
  if (OpenTable(name, &table, 0, true) != kSuccess) {
    con.WriteLine(name + " ist keine Tabelle");
    ReportOpenFailure(context);
    StopWithoutTable(context);
  }

  if (!as_csv) WriteSchemaFile(context, table, name);
  const std::string file_name = as_csv ? CsvFileName(name) : DataFileName(name);
  TextFile data_file(&context);
  data_file.Assign(file_name);
  data_file.CreateReplacing();
  con.WriteLine("creating " + file_name);
  if (as_csv) {
    std::string header;
    AppendCsvHeader(FieldsOfTable(table), &header);
    data_file.Write(header);
  }
  WriteRecordLines(context, table, data_file, as_csv);
  // Every record has been read: the file is complete and goes into place
  // even when closing the table fails.
  const EngineResult closed = CloseTable(table);
  data_file.CloseDurably();
  StopOnEngineError(context, closed, kTabdumpEngineError);
  StopOnEngineError(context, ExitEngine(), kTabdumpEngineError);
}

}  // namespace gophertab
