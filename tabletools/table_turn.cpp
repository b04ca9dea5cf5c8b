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

TableTurn::TableTurn(ToolContext& context, int failure_exit_code)
    : context_(context),
      failure_exit_code_(failure_exit_code),
      lock_(std::make_shared<std::unique_ptr<FileLock>>()) {
  context.InstallExitHandler([lock = lock_](int) { lock->reset(); });
}

void TableTurn::Take(const std::string& table_name) {
  const std::string path = TableTurnFileName(table_name);
  bool said = false;
  for (;;) {
    bool busy = false;
    FileError err;
    *lock_ = context_.Files().TryLockExclusive(path, &busy, &err);
    if (*lock_) return;
    if (!busy) {
      // A stop cuts the open or the lock short: it ends the run as a stop.
      StopIfSignalled(context_);
      context_.Con().WriteLine("cannot lock " + path + ": " + err.text);
      StopTool(failure_exit_code_);
    }
    if (!said) {
      context_.Con().WriteLine("waiting for another run on Table: " +
                               UpperCaseText(table_name) + ".DB");
      said = true;
    }
    StopIfSignalled(context_);
    context_.Env().Sleep(kPollMicros);
    StopIfSignalled(context_);
  }
}

}  // namespace gophertab
