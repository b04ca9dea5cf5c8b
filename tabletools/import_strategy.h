// The two ways Tabfill stores a data file, each with its commit (how what
// was read is saved and the data file taken, in an order that keeps a
// rerun exact) and its recovery (how the next run settles what a run of it
// killed at any step left).

#ifndef TABLETOOLS_IMPORT_STRATEGY_H_
#define TABLETOOLS_IMPORT_STRATEGY_H_

#include <string>

#include "tabletools/import_table.h"

namespace gophertab {

class DataFileClaim;
class StatusRow;
class ToolContext;

class ImportStrategy {
 public:
  virtual ~ImportStrategy() = default;

  // After every record was read into table (ImportRecords, without an
  // illegal format) and the data file closed: saves what was appended and
  // takes the data file, or keeps it. The outcome is kTabfillDone only
  // when every line is stored (or refused as existing) durably and the
  // data file is removed. REQUIRES: table.Ready().
  virtual ImportOutcome Commit(ImportTable& table, DataFileClaim& claim,
                               const ImportCounts& counts,
                               StatusRow& status) = 0;
};

// A keyed table saves first and then takes the data file
// (kLinesRead, kSaved, kDataFileTaken, kDataFileRemoved): a rerun of a
// file kept refuses every key already stored as " exists".
class KeyedImport : public ImportStrategy {
 public:
  explicit KeyedImport(ToolContext& context) : context_(context) {}

  // Removes the data files of the table name (table.QED, and table.CSV of
  // Tabfill -c, whichever this run reads) that killed runs had moved aside
  // (hidden, of TextFile::MoveAside's names) a day ago or more: a run moves
  // its file aside only once its lines are saved. REQUIRES: the table's
  // turn.
  static void Recover(ToolContext& context, const std::string& name);

  ImportOutcome Commit(ImportTable& table, DataFileClaim& claim,
                       const ImportCounts& counts, StatusRow& status) override;

 private:
  ToolContext& context_;
};

// A table without key takes the whole data file or nothing of it. It sets
// a new import token (engine ImportToken) with its records, moves the data
// file to ".NAME.QED.<token>.importing" beside it and then saves
// (kLinesRead, kTokenSet, kDataFileTaken, kSaved, kDataFileRemoved): a
// run killed after the move leaves the file there, and the table's token
// tells the next run whether its lines were stored.
class KeylessImport : public ImportStrategy {
 public:
  explicit KeylessImport(ToolContext& context) : context_(context) {}

  // Whether earlier runs left data files under an importing name beside
  // the data file data_name (which then counts as there).
  static bool HasLeftovers(ToolContext& context, const std::string& data_name);

  // Settles what earlier runs left under an importing name, with a line
  // for each: a file whose token the table holds was stored and is
  // removed; any other gets the data file's name back, or, where a new
  // file has that name, stays where it is. False when one stays, or the
  // table cannot be asked for its token (reported): the run then ends as
  // for a kept data file. data_name: the data file of the table name.
  // REQUIRES: the table exists; the table's turn.
  static bool Recover(ToolContext& context, const std::string& name,
                      const std::string& data_name);

  ImportOutcome Commit(ImportTable& table, DataFileClaim& claim,
                       const ImportCounts& counts, StatusRow& status) override;

 private:
  ToolContext& context_;
};

// The outcome of a run that keeps its data file: the status row ended, a
// file moved aside put back (or where it stays), every count shown.
ImportOutcome KeptDataFile(StatusRow& status, DataFileClaim& claim,
                           const ImportCounts& counts, DataFileState state);

}  // namespace gophertab

#endif  // TABLETOOLS_IMPORT_STRATEGY_H_
