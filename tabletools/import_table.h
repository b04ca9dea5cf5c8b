// The table an import fills and what an import run comes to: the table
// open for the run (ImportTable), the records read into it from a
// RecordSource (ImportRecords), and the outcome that Tabfill's main turns
// into its closing lines and exit code (ImportOutcome).

#ifndef TABLETOOLS_IMPORT_TABLE_H_
#define TABLETOOLS_IMPORT_TABLE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "common/engine/engine.h"
#include "tabletools/data_file_claim.h"
#include "tabletools/tabfill.h"

namespace gophertab {

class RecordSource;
class StatusRow;
class ToolContext;

struct ImportCounts {
  int32_t lines = 0;       // Lines read, refused ones included.
  int32_t existing = 0;    // Refused because their key exists.
  int32_t not_stored = 0;  // A value or the record refused otherwise.
};

// What an import run comes to. Tabfill writes, in this order: "<data
// file> read is kept as <kept_as>" when kept_as is set, a line for a data
// file held open or changed, "N of M lines not stored" when show_counts,
// and ends with exit_code (whose closing line the exit handling writes).
struct ImportOutcome {
  int exit_code = kTabfillDone;
  ImportCounts counts;
  bool show_counts = false;
  DataFileState data_file = DataFileState::kAsRead;
  std::string kept_as;
};

// The numbered steps of an import's end, in the order each strategy takes
// them (import_strategy.h). A run killed after any of them leaves what its
// rerun finishes exactly.
enum class ImportStep {
  kLinesRead = 1,        // Every line read and appended, not yet saved.
  kTokenSet = 2,         // Without key: the new import token set, unsaved.
  kDataFileTaken = 3,    // The data file leased and moved aside.
  kSaved = 4,            // The records saved durably.
  kDataFileRemoved = 5,  // The data file removed: the import is done.
};

// For tests: hook is called after each step (nullptr: nothing is).
void SetImportStepHook(void (*hook)(ImportStep step));
// Calls the hook, if one is set.
void PassImportStep(ImportStep step);

// The table open for the import: gathered changes (OpenTable with
// save_every_change false), one record buffer, its field and key counts.
// Every failure is reported (" PDOX:") and leaves the table not Ready.
// However the run ends, the table is closed while the object goes, so
// within the run's turn: a table without key drops what the run appended
// unless it was saved whole (AbandonTable), a keyed one saves it
// (CloseTable), the records stored so far staying stored. A failure of
// that close is reported by the exit handling, before the engine ends.
class ImportTable {
 public:
  ImportTable(ToolContext& context, const std::string& name);
  ~ImportTable();
  ImportTable(const ImportTable&) = delete;
  ImportTable& operator=(const ImportTable&) = delete;

  // Open, with its buffer and field count.
  bool Ready() const { return ready_; }
  bool Keyless() const { return keyless_; }
  TableHandle Handle() const { return table_; }
  RecordHandle Record() const { return record_; }
  int FieldCount() const { return field_count_; }

  // Saves the gathered changes durably (SaveTable); for a table without
  // key, what was saved then stays when the object goes.
  [[nodiscard]] EngineResult Save();
  // Drops the changes gathered since the last save and closes the table
  // (AbandonTable), now.
  [[nodiscard]] EngineResult Abandon();

 private:
  TableHandle table_ = 0;
  RecordHandle record_ = 0;
  int16_t field_count_ = 0;
  bool ready_ = false;
  bool keyless_ = false;
  bool saved_whole_ = false;
  // The result of the close when the object goes, for the exit handling.
  std::shared_ptr<EngineResult> closed_;
};

// Reads every record of source into the table, appending each whose puts
// all succeeded, and shows the progress on status. Stops early, with
// *illegal_format, at a number too large (its line written below the
// row). A stop signal is noticed before each record is stored.
ImportCounts ImportRecords(ToolContext& context, RecordSource& source,
                           ImportTable& table, StatusRow& status,
                           bool* illegal_format);

}  // namespace gophertab

#endif  // TABLETOOLS_IMPORT_TABLE_H_
