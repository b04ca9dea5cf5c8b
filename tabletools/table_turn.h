// Runs of Tabform, Tabfill and Tabdump on one table take turns, so that
// none of them sees a table half made, a data file half imported or an
// export half written by another. A run holds an exclusive lock on a hidden
// file beside the table (".NAME.DB.LCK" for the table NAME) from before it
// first looks at the table until every change it makes to the table and
// its files is done: the turn is a scoped guard, and a tool closes the
// tables it changed within its scope. A run that finds the lock taken says
// so once on the console and waits. Searches never take it: they read the
// table as SQLite last saved it.

#ifndef TABLETOOLS_TABLE_TURN_H_
#define TABLETOOLS_TABLE_TURN_H_

#include <memory>
#include <string>

#include "common/platform/file_system.h"

namespace gophertab {

class ToolContext;

// The lock file of the table name: "dir/.NAME.DB.LCK" for "dir/NAME".
std::string TableTurnFileName(const std::string& table_name);

class TableTurn {
 public:
  // Returns once this run holds the turn on the table. While another run
  // holds it: writes "waiting for another run on Table: NAME.DB" once and
  // looks again every 50 ms, stopping at once on a stop signal (128 plus
  // its number). Where the lock file cannot be made, opened as a regular
  // file or locked (a missing or read-only directory, a link, FIFO or
  // directory at its name, a file the user may not read), the run never
  // goes on without its turn: it writes "cannot lock PATH: REASON" and
  // stops with failure_exit_code.
  TableTurn(ToolContext& context, const std::string& table_name,
            int failure_exit_code);
  // Ends the turn.
  ~TableTurn() = default;
  TableTurn(const TableTurn&) = delete;
  TableTurn& operator=(const TableTurn&) = delete;

 private:
  std::unique_ptr<FileLock> lock_;
};

}  // namespace gophertab

#endif  // TABLETOOLS_TABLE_TURN_H_
