#include "tabletools/tabfill.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/engine/engine.h"
#include "common/text_file.h"
#include "common/text_routines.h"
#include "common/text_scanner.h"
#include "common/tool_about.h"
#include "common/tool_runtime.h"
#include "tabletools/data_file.h"
#include "tabletools/table_turn.h"
#include "tabletools/engine_report.h"
#include "tabletools/status_row.h"

namespace gophertab {

namespace {

constexpr ExitMessage kTabfillMessages[] = {
    {kTabfillDone, "Terminated successfully"},
    {kTabfillNoDataFile, "<fname>.QED not found"},
    {kTabfillNoTable, "no such Table"},
    {kTabfillIllegalFormat, "illegal format in QED-file"},
    {kTabfillDataFileKept, "not every line added, QED-file kept"},
};

struct ImportCounts {
  int32_t lines = 0;       // Lines read, refused ones included.
  int32_t existing = 0;    // Refused because their key exists.
  int32_t not_stored = 0;  // A value or the record refused otherwise.
};

// Gives a data file moved aside its name back, or says where it stays.
void PutBackDataFile(TextFile& data_file) {
  std::string kept_as;
  if (!data_file.PutBack(&kept_as)) {
    data_file.Context().Con().WriteLine(data_file.Name() +
                                        " read is kept as " + kept_as);
  }
}

// The import loop over every line of the data file, from the state after
// the first NextChar to kFileEndChar.
ImportCounts ImportLines(ToolContext& context, TextScanner& scanner,
                         TableHandle table, RecordHandle record,
                         int field_count, StatusRow* status) {
  ImportCounts counts;
  std::string record_line;
  while (scanner.CurrentChar() != kFileEndChar) {
    StopIfSignalled(context);
    // Before the line is entered the scanner holds it whole in ScanLine:
    // the line to show when its record is not stored.
    record_line = scanner.ScanLine();
    scanner.NextChar();
    ++counts.lines;
    const RecordLineReading reading =
        ReadRecordLine(scanner, record, field_count);
    for (EngineResult refused : reading.refused_puts) status->Report(refused);
    if (reading.number_too_large) {
      status->WriteLine(record_line);
      StopTool(kTabfillIllegalFormat);
    }
    if (!reading.refused_puts.empty()) {
      status->WriteLine(record_line);
      ++counts.not_stored;
    } else {
      const EngineResult result = AppendRecord(table, record);
      if (result == kSuccess) {
        status->Overwrite(RightAligned(counts.lines, 5));
      } else if (result == kKeyExists) {
        status->Overwrite(RightAligned("", 7) + " exists");
        ++counts.existing;
      } else {
        status->MoveToRowStart();
        status->Report(result);
        status->WriteLine(record_line);
        ++counts.not_stored;
      }
    }
    const EngineResult emptied = EmptyRecordBuffer(record);
    if (emptied != kSuccess) status->Report(emptied);
  }
  return counts;
}

// Whether the file under the data file's name is still the one read,
// unchanged. The file is moved aside (TextFile::MoveAside) where that can
// be done, to be removed or put back: lines added or a batch moved there
// from then on go into a new file under the name, which stays for the next
// run.
bool TakeDataFile(TextFile& data_file, const FileStamp& read_stamp) {
  FileStamp stamp;
  if (!data_file.MoveAside(&stamp)) return data_file.StillMatches(read_stamp);
  return stamp == read_stamp;
}

}  // namespace

void RunTabfill(ToolContext& context) {
  TableTurn turn(context);
  InstallExitHandler(context, kTabfillMessages);
  Console& con = context.Con();
  ReportEngineResult(context, InitEngine());
  std::string banner = "Tabfill, ";
  banner.append(kMakersNotice);
  banner.append(" vers 1.03 of 24-JAN-1993 ");
  banner.append(kMakersNotice);
  con.WriteLine(banner);

  if (context.Args().empty()) StopTool(kTabfillNoDataFile);
  const std::string& name = context.Args()[0];
  TextFile data_file(&context);
  if (!TextFileExists(data_file, DataFileName(name))) {
    StopTool(kTabfillNoDataFile);
  }
  // Also before a table that is not there yet: one being made appears
  // when its maker's turn ends.
  turn.Take(name);
  // Again under the turn: a run that held it before may have imported and
  // removed the file, and this run must then end as if started after it.
  if (!TextFileExists(data_file, DataFileName(name))) {
    StopTool(kTabfillNoDataFile);
  }
  bool exists = false;
  ReportEngineResult(context, TableExists(name, &exists));
  if (!exists) StopTool(kTabfillNoTable);
  con.WriteLine("adding to Table: " + UpperCaseText(name) + ".DB");

  data_file.Assign(DataFileName(name));
  data_file.OpenForReading();
  const FileStamp read_stamp = data_file.Stamp();
  TableHandle table = 0;
  RecordHandle record = 0;
  int16_t field_count = 0;
  const EngineResult opened = OpenTable(name, &table, 0, false);
  ReportEngineResult(context, opened);
  const EngineResult buffered = OpenRecordBuffer(table, &record);
  ReportEngineResult(context, buffered);
  const EngineResult counted = CountFields(table, &field_count);
  ReportEngineResult(context, counted);
  int16_t key_count = 0;
  const bool keyless = counted == kSuccess &&
                       CountKeyFields(table, &key_count) == kSuccess &&
                       key_count == 0;
  // A table without key takes the whole data file or nothing of it, so
  // that a rerun of the kept file stores every line exactly once: on every
  // way out but a save of all lines, what this run appended is dropped.
  auto saved_whole = std::make_shared<bool>(false);
  if (keyless) {
    context.InstallExitHandler([table, saved_whole](int) {
      if (!*saved_whole) static_cast<void>(AbandonTable(table));
    });
  }

  TextScanner scanner(data_file);
  scanner.NextChar();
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
  ImportCounts counts =
      ImportLines(context, scanner, table, record, field_count, status.get());
  data_file.Close();

  const bool table_ready =
      opened == kSuccess && buffered == kSuccess && counted == kSuccess;
  // The data file goes only if the file under its name is still the one
  // read, unchanged: a new batch moved there, or lines added meanwhile, stay.
  // A table without key takes the file from its name before it saves, so
  // that no line it saves also stays to be imported again; a keyed table
  // saves first, as a rerun refuses every key it stored.
  bool data_file_as_read =
      table_ready && keyless && counts.not_stored == 0
          ? TakeDataFile(data_file, read_stamp)
          : data_file.StillMatches(read_stamp);
  if (table_ready && keyless &&
      (counts.not_stored > 0 || !data_file_as_read)) {
    status->End();
    ReportEngineResult(context, AbandonTable(table));
    counts.not_stored = counts.lines;
  } else if (table_ready) {
    const EngineResult saved = SaveTable(table);
    if (saved == kSuccess) {
      *saved_whole = counts.not_stored == 0;
      if (!keyless && counts.not_stored == 0 && data_file_as_read) {
        data_file_as_read = TakeDataFile(data_file, read_stamp);
      }
      if (counts.not_stored == 0 && data_file_as_read) {
        data_file.Remove();
        return;
      }
    } else {
      status->End();
      ReportEngineResult(context, saved);
      // Nothing read in this run is known to be stored, and nothing of it
      // is stored later.
      ReportEngineResult(context, AbandonTable(table));
      counts.not_stored = counts.lines - counts.existing;
    }
  }
  status->End();
  PutBackDataFile(data_file);
  if (!data_file_as_read) {
    con.WriteLine(DataFileName(name) + " was changed during the import");
  }
  con.WriteLine(std::to_string(counts.not_stored) + " of " +
                std::to_string(counts.lines) + " lines not stored");
  StopTool(kTabfillDataFileKept);
}

}  // namespace gophertab
