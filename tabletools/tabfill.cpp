#include "tabletools/tabfill.h"

#include <algorithm>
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

namespace gophertab {

namespace {

constexpr ExitMessage kTabfillMessages[] = {
    {kTabfillDone, "Terminated successfully"},
    {kTabfillNoDataFile, "<fname>.QED not found"},
    {kTabfillNoTable, "no such Table"},
    {kTabfillIllegalFormat, "illegal format in QED-file"},
    {kTabfillDataFileKept, "not every line added, QED-file kept"},
};

// The progress row of the import loop. Its writes go over what stands on
// the row, from column 1, at the row taken at the start, also after lines
// were written below it. On a terminal the row is painted at most every
// RepaintThrottle interval, and always before any other console output, so
// that the screen and the cursor are then exactly as if every write had been
// made. Elsewhere the final state is written once, as a line of its own.
class StatusRow {
 public:
  explicit StatusRow(ToolContext& context)
      : context_(context), on_terminal_(context.Con().IsTerminal()) {}

  // Writes text where the cursor stands (at the start of a line) and takes
  // the cursor's row as the status row.
  void Start(std::string_view text) {
    row_text_ = text;
    if (on_terminal_) {
      context_.Con().Write(text);
      row_ = context_.Con().CursorRow();
      static_cast<void>(throttle_.Due(context_.Env().NowMicros()));
    }
    cursor_column_ = static_cast<int>(text.size()) + 1;
  }

  // Writes text at column 1 of the status row.
  void Overwrite(std::string_view text) {
    row_text_.replace(0, std::min(text.size(), row_text_.size()), text);
    unpainted_width_ = std::max(unpainted_width_, text.size());
    cursor_column_ = static_cast<int>(text.size()) + 1;
    if (on_terminal_ && throttle_.Due(context_.Env().NowMicros())) Paint();
  }

  // Puts the cursor at column 1 of the status row, for the next line.
  void MoveToRowStart() {
    Paint();
    if (on_terminal_) {
      LeaveLinesBelow();
      context_.Con().MoveCursor(1, row_);
    }
    cursor_column_ = 1;
  }

  // Console lines, written where the cursor stands.
  void WriteLine(std::string_view line) {
    Paint();
    context_.Con().WriteLine(line);
    cursor_below_ = true;
  }
  void Report(EngineResult result) {
    Paint();
    ReportEngineResult(context_, result);
    cursor_below_ = true;
  }

  // Brings the row to its final state; the cursor stays right after the
  // last write on it. Off a terminal, writes the row as a line, once.
  void Finish() {
    Paint();
    if (!on_terminal_ && !finished_) context_.Con().WriteLine(row_text_);
    finished_ = true;
  }

  // After a runtime failure, whose line stands where the cursor stood: the
  // final state as a line of its own, so that it does not cover that line.
  void FinishAfterFailure() {
    if (!finished_) context_.Con().WriteLine(row_text_);
    finished_ = true;
  }

  // Finish, and puts the cursor at the start of a line of its own, below
  // the lines written under the row.
  void End() {
    Finish();
    if (!on_terminal_ || cursor_below_) return;
    if (lines_end_row_ > row_) {
      context_.Con().MoveCursor(1, lines_end_row_);
    } else {
      context_.Con().EndLine();
    }
    cursor_below_ = true;
  }

 private:
  // Writes the columns changed since the last paint (every write begins at
  // column 1, so they are known whatever the screen held) and leaves the
  // cursor where the last write left it.
  void Paint() {
    if (!on_terminal_ || unpainted_width_ == 0) return;
    LeaveLinesBelow();
    Console& con = context_.Con();
    con.MoveCursor(1, row_);
    con.Write(std::string_view(row_text_).substr(0, unpainted_width_));
    if (static_cast<size_t>(cursor_column_) != unpainted_width_ + 1) {
      con.MoveCursor(cursor_column_, row_);
    }
    unpainted_width_ = 0;
  }

  // Before the cursor goes back up to the row: notes where the lines below
  // it end (asked of the terminal, which knows about wrapping and
  // scrolling), so that End can put the lines after the loop under them.
  void LeaveLinesBelow() {
    if (cursor_below_) lines_end_row_ = context_.Con().CursorRow();
    cursor_below_ = false;
  }

  ToolContext& context_;
  const bool on_terminal_;
  RepaintThrottle throttle_;
  int row_ = 1;
  std::string row_text_;        // What the row shows, or will after a paint.
  size_t unpainted_width_ = 0;  // Columns 1.. changed since the last paint.
  int cursor_column_ = 1;       // Where the last write on the row ended.
  bool cursor_below_ = false;   // Lines were written since the last write.
  int lines_end_row_ = 0;       // Row under the last of those lines.
  bool finished_ = false;
};

struct ImportCounts {
  int32_t lines = 0;       // Lines read, refused ones included.
  int32_t existing = 0;    // Refused because their key exists.
  int32_t not_stored = 0;  // A value or the record refused otherwise.
};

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
  bool exists = false;
  // A turn only on a table that is there, so that no lock file is left
  // beside a name that is none.
  if (TableExists(name, &exists) == kSuccess && exists) turn.Take(name);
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
  bool data_file_as_read = data_file.StillMatches(read_stamp);
  if (table_ready && keyless &&
      (counts.not_stored > 0 || !data_file_as_read)) {
    status->End();
    ReportEngineResult(context, AbandonTable(table));
    counts.not_stored = counts.lines;
  } else if (table_ready) {
    const EngineResult saved = SaveTable(table);
    if (saved == kSuccess) {
      *saved_whole = counts.not_stored == 0;
      data_file_as_read =
          data_file_as_read && data_file.StillMatches(read_stamp);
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
  if (!data_file_as_read) {
    con.WriteLine(DataFileName(name) + " was changed during the import");
  }
  con.WriteLine(std::to_string(counts.not_stored) + " of " +
                std::to_string(counts.lines) + " lines not stored");
  StopTool(kTabfillDataFileKept);
}

}  // namespace gophertab
