/*
 * Gives a run its turn on a table by locking a file beside it. The constructor keeps trying until
 * lock_ holds the lock, so a finished constructor means the turn is held; a failure or a stop
 * signal ends the run instead.
 */
#include "tabletools/table_turn.h"

#include "common/platform/paths.h"
#include "common/text_routines.h"
#include "common/tool_runtime.h"

namespace gophertab {

namespace {

constexpr int64_t kPollMicros = 50'000;

}  // namespace

std::string TableTurnFileName(const std::string& table_name) {
  return DirectoryPart(table_name) + "." + NamePart(table_name) + ".DB.LCK";
}

TableTurn::TableTurn(ToolContext& context, const std::string& table_name,
                     int failure_exit_code) {
  const std::string path = TableTurnFileName(table_name);
  bool said = false;
  for (;;) {
    // Fresh in each round, so that no answer from the try before passes for this one's.
    bool busy = false;
    FileError err;
    lock_ = context.Files().TryLockExclusive(path, &busy, &err);
    if (lock_) return;
    if (!busy) {
      // A stop cuts the open or the lock short: it ends the run as a stop.
      StopIfSignalled(context);
      context.Con().WriteLine("cannot lock " + path + ": " + err.text);
      StopTool(failure_exit_code);
    }
    if (!said) {
      context.Con().WriteLine("waiting for another run on Table: " +
                              UpperCaseText(table_name) + ".DB");
      said = true;
    }
    StopIfSignalled(context);
    context.Env().Sleep(kPollMicros);
    // Asked again after the sleep, so that a signal that came meanwhile ends the run before
    // another try.
    StopIfSignalled(context);
  }
}

}  // namespace gophertab
