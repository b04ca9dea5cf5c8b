#include "tabletools/tabfill.h"

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/leftovers.h"
#include "common/platform/file_system.h"
#include "common/platform/paths.h"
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
// unchanged. The file is moved aside (TextFile::MoveAside, or to aside_name
// when one is given) where that can be done, to be removed or put back:
// lines added or a batch moved there from then on go into a new file under
// the name, which stays for the next run.
bool TakeDataFile(TextFile& data_file, const FileStamp& read_stamp,
                  const std::string& aside_name = "") {
  FileStamp stamp;
  const bool moved = aside_name.empty()
                         ? data_file.MoveAside(&stamp)
                         : data_file.MoveAsideAs(aside_name, &stamp);
  if (!moved) return data_file.StillMatches(read_stamp);
  return stamp == read_stamp;
}

// Whether another program has opened the data file since the lease was
// taken (its open waits for the lease): it then holds it open as well.
bool OpenedSinceLease(FileLease* lease, bool* held_open) {
  if (lease != nullptr && lease->Broken()) *held_open = true;
  return *held_open;
}

// A table without key saves its import with a token of its own (engine
// ImportToken) and, just before, moves the data file to a name carrying
// that token: ".NAME.QED.<token>.importing" beside it. A run that dies
// between the two leaves the file there; the next run tells from the
// table's token whether its lines were stored (SettleImports).
constexpr std::string_view kImportingEnd = ".importing";

std::string ImportingName(const std::string& data_name, int32_t token) {
  return DirectoryPart(data_name) + "." + NamePart(data_name) + "." +
         std::to_string(token) + std::string(kImportingEnd);
}

struct ImportingFile {
  std::string path;
  int32_t token = 0;
};

// The data files that earlier imports left under an importing name.
std::vector<ImportingFile> FindImportingFiles(ToolContext& context,
                                              const std::string& data_name) {
  const std::string directory = DirectoryPart(data_name);
  const std::string prefix = std::string(".").append(NamePart(data_name)) + ".";
  std::vector<DirectoryEntry> entries;
  FileError err;
  std::vector<ImportingFile> found;
  if (!context.Files().ListDirectory(directory.empty() ? "." : directory,
                                     &entries, &err)) {
    return found;
  }
  for (const DirectoryEntry& entry : entries) {
    const std::string_view name = entry.name;
    if (!entry.is_regular || entry.is_link ||
        name.size() <= prefix.size() + kImportingEnd.size() ||
        name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - kImportingEnd.size()) != kImportingEnd) {
      continue;
    }
    const std::string_view digits = name.substr(
        prefix.size(), name.size() - prefix.size() - kImportingEnd.size());
    int64_t token = 0;
    for (char c : digits) {
      if (c < '0' || c > '9' || token > INT32_MAX) {
        token = 0;
        break;
      }
      token = token * 10 + (c - '0');
    }
    if (token > 0 && token <= INT32_MAX && digits[0] != '0') {
      found.push_back({directory + entry.name, static_cast<int32_t>(token)});
    }
  }
  return found;
}

// Settles what earlier imports left under an importing name: a file whose
// token the table holds was stored and is removed; any other was not and
// gets the data file's name back, or, where a new file has that name,
// stays where it is and the run ends as for a kept data file.
void SettleImports(ToolContext& context, const std::string& name) {
  const std::string data_name = DataFileName(name);
  const std::vector<ImportingFile> leftovers =
      FindImportingFiles(context, data_name);
  if (leftovers.empty()) return;
  TableHandle table = 0;
  int32_t saved_token = 0;
  EngineResult result = OpenTable(name, &table, 0, true);
  if (result == kSuccess) result = ImportToken(table, &saved_token);
  if (table != 0) static_cast<void>(CloseTable(table));
  if (result != kSuccess) {
    ReportEngineResult(context, result);
    StopTool(kTabfillDataFileKept);
  }
  Console& con = context.Con();
  FileError err;
  bool kept = false;
  for (const ImportingFile& leftover : leftovers) {
    if (leftover.token == saved_token) {
      if (!context.Files().RemoveFile(leftover.path, &err)) {
        RuntimeFailure(context, "remove", leftover.path, err.text);
      }
      con.WriteLine(leftover.path + " was stored by an earlier run, removed");
    } else if (context.Files().RenameNoReplace(leftover.path, data_name,
                                               &err)) {
      con.WriteLine(data_name + " not stored by an earlier run, put back");
    } else {
      con.WriteLine(data_name + " read is kept as " + leftover.path);
      kept = true;
    }
  }
  if (kept) StopTool(kTabfillDataFileKept);
}

// A token for a new import: random, from 1 to INT32_MAX, and never the
// one the table holds.
int32_t NewImportToken(int32_t saved_token) {
  std::random_device random;
  std::uniform_int_distribution<int32_t> tokens(1, INT32_MAX);
  int32_t token = tokens(random);
  while (token == saved_token) token = tokens(random);
  return token;
}

}  // namespace

void RunTabfill(ToolContext& context) {
  TableTurn turn(context, kTabfillDataFileKept);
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
  if (!TextFileExists(data_file, DataFileName(name)) &&
      FindImportingFiles(context, DataFileName(name)).empty()) {
    StopTool(kTabfillNoDataFile);
  }
  // Also before a table that is not there yet: one being made appears
  // when its maker's turn ends.
  turn.Take(name);
  // A data file that a killed run had moved aside (TextFile::MoveAside),
  // which it did only once its lines were stored.
  RemoveOldLeftovers(context.Files(), context.Env(), DirectoryPart(name),
                     {UniqueFileShape(DataFileName(name))});
  bool exists = false;
  ReportEngineResult(context, TableExists(name, &exists));
  if (exists) SettleImports(context, name);
  // Again under the turn: a run that held it before may have imported and
  // removed the file, and this run must then end as if started after it.
  if (!TextFileExists(data_file, DataFileName(name))) {
    StopTool(kTabfillNoDataFile);
  }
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
  // It saves with an import token, and moves the file to the token's
  // importing name, so that a run that dies meanwhile leaves the next run
  // to tell whether the lines were stored.
  // No other program may hold the data file open while it is taken: a
  // writer still appending would lose what it writes after the stamp is
  // read. The lease says so where the system grants leases, and is held
  // until the file is gone.
  std::unique_ptr<FileLease> lease;
  bool held_open = false;
  const auto lease_data_file = [&] {
    FileError err;
    lease = context.Files().TakeWriteLease(DataFileName(name), &held_open,
                                           &err);
    return !held_open;
  };
  EngineResult token_set = kSuccess;
  bool data_file_as_read = false;
  if (table_ready && keyless && counts.not_stored == 0) {
    int32_t saved_token = 0;
    token_set = ImportToken(table, &saved_token);
    const int32_t token = NewImportToken(saved_token);
    if (token_set == kSuccess) token_set = SetImportToken(table, token);
    data_file_as_read =
        token_set == kSuccess && lease_data_file() &&
        TakeDataFile(data_file, read_stamp,
                     ImportingName(DataFileName(name), token)) &&
        !OpenedSinceLease(lease.get(), &held_open);
  } else {
    data_file_as_read = data_file.StillMatches(read_stamp);
  }
  if (table_ready && keyless &&
      (counts.not_stored > 0 || token_set != kSuccess || !data_file_as_read)) {
    status->End();
    ReportEngineResult(context, token_set);
    ReportEngineResult(context, AbandonTable(table));
    counts.not_stored = counts.lines;
  } else if (table_ready) {
    const EngineResult saved = SaveTable(table);
    if (saved == kSuccess) {
      *saved_whole = counts.not_stored == 0;
      if (!keyless && counts.not_stored == 0 && data_file_as_read) {
        data_file_as_read = lease_data_file() &&
                            TakeDataFile(data_file, read_stamp) &&
                            !OpenedSinceLease(lease.get(), &held_open);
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
  lease.reset();
  if (held_open) {
    con.WriteLine(DataFileName(name) + " is held open by another program");
  } else if (token_set == kSuccess && !data_file_as_read) {
    con.WriteLine(DataFileName(name) + " was changed during the import");
  }
  con.WriteLine(std::to_string(counts.not_stored) + " of " +
                std::to_string(counts.lines) + " lines not stored");
  StopTool(kTabfillDataFileKept);
}

}  // namespace gophertab
