/*
 * Saves imported records and disposes of their data file in an order that lets the next run settle
 * an interrupted one. With a key the save comes first, since a repeated line is then refused as
 * existing. Without a key a new token is set in the table and put into the data file's new name
 * before the save, and Recover later compares the two. When a commit cannot be completed, it ends
 * in KeptDataFile, which has the claim put the file back and hands the counts to the caller.
 */
#include "tabletools/import_strategy.h"

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/leftovers.h"
#include "common/platform/paths.h"
#include "common/tool_runtime.h"
#include "tabletools/csv_records.h"
#include "tabletools/data_file.h"
#include "tabletools/data_file_claim.h"
#include "tabletools/engine_report.h"
#include "tabletools/status_row.h"

namespace gophertab {

namespace {

// ".NAME.QED.<token>.importing" beside the data file "dir/NAME.QED".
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
    // The size test asks for at least one character between prefix and ending, which digits[0]
    // below relies on. It also keeps the two from overlapping in a short name.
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
      // Testing before the multiplication keeps the sum far inside int64_t. A value that passes
      // the limit with its last digit, such as 2147483648, is caught after the loop.
      if (c < '0' || c > '9' || token > INT32_MAX) {
        token = 0;
        break;
      }
      token = token * 10 + (c - '0');
    }
    // A leading 0 is turned down because ImportingName never writes one.
    if (token > 0 && token <= INT32_MAX && digits[0] != '0') {
      found.push_back({directory + entry.name, static_cast<int32_t>(token)});
    }
  }
  return found;
}

// A token for a new import: random, from 1 to INT32_MAX, and never the
// one the table holds.
int32_t NewImportToken(int32_t saved_token) {
  std::random_device random;
  std::uniform_int_distribution<int32_t> tokens(1, INT32_MAX);
  // With the saved token reused, a run killed between the move and the save would leave a file
  // that Recover takes for stored and removes.
  int32_t token = tokens(random);
  while (token == saved_token) token = tokens(random);
  return token;
}

// Saves what was appended to table. On a failure, reported, abandons it
// and counts every line not refused as existing as not stored: the caller
// then keeps the data file.
bool Saved(ToolContext& context, ImportTable& table, ImportCounts* counts,
           StatusRow& status) {
  const EngineResult saved = table.Save();
  if (saved == kSuccess) {
    PassImportStep(ImportStep::kSaved);
    return true;
  }
  status.End();
  ReportEngineResult(context, saved);
  // Nothing read in this run is known to be stored, and nothing of it is
  // stored later.
  ReportEngineResult(context, table.Abandon());
  // With 10 lines of which 3 exist already, 7 count as not stored, including those that were
  // appended without trouble.
  counts->not_stored = counts->lines - counts->existing;
  return false;
}

}  // namespace

ImportOutcome KeptDataFile(StatusRow& status, DataFileClaim& claim,
                           const ImportCounts& counts, DataFileState state) {
  status.End();
  ImportOutcome outcome;
  outcome.exit_code = kTabfillDataFileKept;
  outcome.counts = counts;
  outcome.show_counts = true;
  outcome.data_file = state;
  static_cast<void>(claim.PutBack(&outcome.kept_as));
  return outcome;
}

void KeyedImport::Recover(ToolContext& context, const std::string& name) {
  RemoveOldLeftovers(context.Files(), context.Env(), DirectoryPart(name),
                     {UniqueFileShape(DataFileName(name)),
                      UniqueFileShape(CsvFileName(name))});
}

ImportOutcome KeyedImport::Commit(ImportTable& table, DataFileClaim& claim,
                                  const ImportCounts& counts,
                                  StatusRow& status) {
  ImportCounts stored = counts;
  // Looked at before the save, so that a failed save can still report the state of the data file.
  DataFileState state = claim.Look();
  if (!Saved(context_, table, &stored, status)) {
    return KeptDataFile(status, claim, stored, state);
  }
  // Only now may the file leave its name: its lines are saved, and had the run been killed
  // earlier, a rerun would refuse the keys already there. With a line not stored, the file stays
  // for that rerun.
  if (stored.not_stored == 0 && state == DataFileState::kAsRead) {
    state = claim.Take();
    PassImportStep(ImportStep::kDataFileTaken);
  }
  if (stored.not_stored > 0 || state != DataFileState::kAsRead) {
    return KeptDataFile(status, claim, stored, state);
  }
  claim.Settle();
  PassImportStep(ImportStep::kDataFileRemoved);
  return {};
}

bool KeylessImport::HasLeftovers(ToolContext& context,
                                 const std::string& data_name) {
  return !FindImportingFiles(context, data_name).empty();
}

bool KeylessImport::Recover(ToolContext& context, const std::string& name,
                            const std::string& data_name) {
  const std::vector<ImportingFile> leftovers =
      FindImportingFiles(context, data_name);
  // Without leftovers the table is not even opened.
  if (leftovers.empty()) return true;
  TableHandle table = 0;
  int32_t saved_token = 0;
  EngineResult result = OpenTable(name, &table, 0, true);
  if (result != kSuccess) {
    ReportEngineResult(context, result);
    ReportOpenFailure(context);
    return false;
  }
  result = ImportToken(table, &saved_token);
  // Only the token was wanted, so the table is closed again before any file is touched.
  static_cast<void>(CloseTable(table));
  if (result != kSuccess) {
    ReportEngineResult(context, result);
    return false;
  }
  Console& con = context.Con();
  FileError err;
  bool kept = false;
  for (const ImportingFile& leftover : leftovers) {
    if (leftover.token == saved_token) {
      if (!context.Files().RemoveFile(leftover.path, &err)) {
        RuntimeFailure(context, "remove", leftover.path, err.text);
      }
      // With two unstored leftovers and the name free, the first gets it back and the second then
      // finds it taken, so that one stays and Recover returns false.
      con.WriteLine(leftover.path + " was stored by an earlier run, removed");
    } else if (context.Files().RenameNoReplace(leftover.path, data_name,
                                               &err)) {
      con.WriteLine(data_name + " not stored by an earlier run, put back");
    } else {
      con.WriteLine(data_name + " read is kept as " + leftover.path);
      kept = true;
    }
  }
  return !kept;
}

ImportOutcome KeylessImport::Commit(ImportTable& table, DataFileClaim& claim,
                                    const ImportCounts& counts,
                                    StatusRow& status) {
  ImportCounts stored = counts;
  EngineResult token_set = kSuccess;
  DataFileState state = DataFileState::kAsRead;
  // One line not stored already rules out the save, so the file is only looked at and keeps its
  // name.
  if (stored.not_stored > 0) {
    state = claim.Look();
  } else {
    // The data file leaves its name before the save, so that no line saved
    // also stays to be imported again.
    int32_t saved_token = 0;
    token_set = ImportToken(table.Handle(), &saved_token);
    const int32_t token = NewImportToken(saved_token);
    if (token_set == kSuccess)
      token_set = SetImportToken(table.Handle(), token);
    // Killed after the move but before the save, the run leaves a file with the new token while
    // the table still holds the old one, so Recover gives it its name back. Killed after the save,
    // the tokens match and Recover removes the file.
    if (token_set == kSuccess) {
      PassImportStep(ImportStep::kTokenSet);
      state = claim.Take(ImportingName(claim.Name(), token));
      PassImportStep(ImportStep::kDataFileTaken);
    }
  }
  if (stored.not_stored > 0 || token_set != kSuccess ||
      state != DataFileState::kAsRead) {
    status.End();
    ReportEngineResult(context_, token_set);
    ReportEngineResult(context_, table.Abandon());
    // Nothing of the file stays in the table: with 10 lines of which 1 was refused, all 10 count
    // as not stored.
    stored.not_stored = stored.lines;
    return KeptDataFile(status, claim, stored, state);
  }
  // On a failed save the table is already abandoned when this returns, which leaves KeptDataFile
  // to have the moved file put back.
  if (!Saved(context_, table, &stored, status)) {
    return KeptDataFile(status, claim, stored, state);
  }
  claim.Settle();
  PassImportStep(ImportStep::kDataFileRemoved);
  return {};
}

}  // namespace gophertab
