#include "search/seekwell_cgi.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/menu_line.h"
#include "common/platform/file_system.h"
#include "common/platform/paths.h"
#include "common/platform/program_run.h"
#include "common/text_file.h"
#include "common/tool_runtime.h"
#include "search/answer_menu.h"
#include "search/glue_query.h"
#include "search/result_copies.h"
#include "search/result_files.h"

namespace gophertab {

namespace {

constexpr int kRefusedExitCode = 1;
constexpr std::string_view kDefaultScriptName = "/cgi-bin/seekwell";
// Beside Seekwell's own lock, which Seekwell takes itself.
constexpr std::string_view kSearchLockName = ".SEARCH.LCK";
constexpr size_t kMaxWordsLength = 1024;
constexpr std::string_view kLogPrefix = "seekwell-cgi: ";
constexpr std::string_view kCopyGone =
    "This search result is no longer kept: please search again.\r\n";

bool HoldsControlCharacter(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
  }
  return false;
}

struct GlueSettings {
  std::string tables;
  std::string seekwell;            // Resolved: Seekwell finds itself so.
  std::string seekwell_directory;  // Ends in '/'.
  std::string results;             // Ends in '/'.
  std::string host;
  std::string port;
  std::string script;              // The glue's selector.
};

class Glue {
 public:
  Glue(ToolContext& context, WritableFile& answer)
      : context_(context), answer_(answer) {}

  void Run() {
    ReadSettings();
    const GlueQuery query = GlueQueryFromText(Setting("QUERY_STRING"));
    switch (query.kind) {
      case GlueQuery::Kind::kSearch:
        Search(query);
        break;
      case GlueQuery::Kind::kResultCopy:
        SendCopy(query.copy_name);
        break;
      case GlueQuery::Kind::kRefused:
        Refuse("bad search item: the selector must end in ?TABLE FIELD");
    }
  }

  // For a stop (a runtime failure, a signal) before anything was sent: the
  // visitor gets a "3" line too. Failures here are not reported: the stop
  // that is under way has its own line.
  void AnswerStop() {
    if (answered_) return;
    answered_ = true;
    closed_ = true;
    std::string err;
    (void)(answer_.Write(RefusalAnswer("search failed: see the server's log"),
                         &err) &&
           answer_.Close(&err));
  }

 private:
  std::string Setting(const std::string& name) {
    return context_.Env().Variable(name).value_or("");
  }

  void ReadSettings() {
    settings_.tables = Setting("GOPHERTAB_TABLES");
    if (settings_.tables.empty()) {
      Refuse("search not set up: GOPHERTAB_TABLES is not set");
    }
    const std::string seekwell = Setting("GOPHERTAB_SEEKWELL");
    if (seekwell.empty()) {
      Refuse("search not set up: GOPHERTAB_SEEKWELL is not set");
    }
    std::string err;
    if (!context_.Files().ResolvedPath(seekwell, &settings_.seekwell, &err)) {
      Refuse("search not set up: GOPHERTAB_SEEKWELL " + seekwell + ": " + err);
    }
    settings_.seekwell_directory = DirectoryPart(settings_.seekwell);
    settings_.results = Setting("GOPHERTAB_RESULTS");
    if (settings_.results.empty()) {
      Refuse("search not set up: GOPHERTAB_RESULTS is not set");
    }
    if (!settings_.results.ends_with('/')) settings_.results += '/';

    settings_.host = Setting("MYIP");
    if (settings_.host.empty()) settings_.host = Setting("SERVER_NAME");
    if (settings_.host.empty() || HoldsControlCharacter(settings_.host)) {
      Refuse("search not set up: MYIP is not set or holds a control character");
    }
    if (const std::optional<std::string> myport =
            context_.Env().Variable("MYPORT")) {
      const std::optional<std::string> port = PortFromText(*myport);
      if (!port) {
        Refuse("search not set up: MYPORT is not a port from 1 to 65535");
      }
      settings_.port = *port;
    } else {
      settings_.port = PortFromText(Setting("SERVER_PORT"))
                           .value_or(std::string(kDefaultPort));
    }
    settings_.script = Setting("SCRIPT_NAME");
    if (!settings_.script.starts_with('/') ||
        HoldsControlCharacter(settings_.script)) {
      settings_.script = std::string(kDefaultScriptName);
    }
  }

  void Search(const GlueQuery& query) {
    const std::string words = Setting("SEARCHREQUEST");
    if (words.size() > kMaxWordsLength) {
      Refuse("search refused: more than " + std::to_string(kMaxWordsLength) +
             " bytes of words");
    }
    std::string menu;
    {
      const std::unique_ptr<FileLock> lock = LockSearches();
      AnswerMenu answer_menu(settings_.host, settings_.port);
      answer_menu.NameSearch(query.table, query.field, words);
      RunSeekwell(query, words);
      const std::string copy_name = ResultCopyName(
          context_.Env().WallClockMicros(), context_.Env().ProcessId(),
          query.table, query.field, words);
      CopyResults(copy_name, answer_menu);
      RemoveOldCopies();
      menu = answer_menu.Finish(settings_.script + "?" +
                                std::string(kResultLinkPrefix) + copy_name);
    }
    Send(menu);
    CloseAnswer();
  }

  std::unique_ptr<FileLock> LockSearches() {
    const std::string path =
        settings_.seekwell_directory + std::string(kSearchLockName);
    std::string err;
    std::unique_ptr<FileLock> lock = context_.Files().LockExclusive(path, &err);
    if (!lock) Refuse("search failed: cannot lock " + path + ": " + err);
    return lock;
  }

  // Runs Seekwell on a RESULTS.TXT removed first, so that a run that leaves
  // none (an engine that cannot be loaded) never passes an older search's
  // listing off as this one's.
  void RunSeekwell(const GlueQuery& query, const std::string& words) {
    const std::string results_text = ResultsTextPath();
    std::string err;
    FileStamp stamp;
    std::string missing;
    if (!context_.Files().RemoveFile(results_text, &err) &&
        context_.Files().StampOf(results_text, &stamp, &missing)) {
      Refuse("search failed: cannot remove " + results_text + ": " + err);
    }
    ProgramEnd end;
    if (!RunProgram({.program = settings_.seekwell,
                     .args = {query.table, query.field, words},
                     .directory = settings_.tables},
                    &end, &err)) {
      Refuse("search not set up: " + err);
    }
    seekwell_console_ = end.standard_error;
    // 1 is an answer too: no match, a usage line or an engine failure, all
    // written into RESULTS.TXT.
    if (end.exit_code != 0 && end.exit_code != 1) {
      Refuse(end.signal_number != 0
                 ? "search failed (Seekwell ended by signal " +
                       std::to_string(end.signal_number) + ")"
                 : "search failed (Seekwell exit code " +
                       std::to_string(end.exit_code) + ")");
    }
  }

  std::string ResultsTextPath() const {
    return settings_.seekwell_directory + std::string(kResultsTextName);
  }

  void CopyResults(const std::string& copy_name, AnswerMenu& answer_menu) {
    std::string err;
    std::unique_ptr<ReadableFile> results =
        context_.Files().OpenForReading(ResultsTextPath(), &err);
    if (!results) {
      Refuse("search failed: Seekwell left no " + ResultsTextPath() + ": " +
             err);
    }
    TextFile copy(&context_);
    copy.Assign(settings_.results + copy_name);
    copy.CreateReplacing();
    copy.SetMode(kServedFileMode);
    char buffer[64 * 1024];
    for (;;) {
      size_t got = 0;
      if (!results->Read(buffer, sizeof buffer, &got, &err)) {
        RuntimeFailure(context_, "read", ResultsTextPath(), err);
      }
      if (got == 0) break;
      copy.Write({buffer, got});
      answer_menu.AddResults({buffer, got});
    }
    (void)results->Close(&err);
    copy.Close();
  }

  void RemoveOldCopies() {
    std::vector<DirectoryEntry> entries;
    std::string err;
    if (!context_.Files().ListDirectory(settings_.results, &entries, &err)) {
      RuntimeFailure(context_, "list directory", settings_.results, err);
    }
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (DirectoryEntry& entry : entries) {
      if (entry.is_regular) names.push_back(std::move(entry.name));
    }
    const int64_t now = context_.Env().WallClockMicros();
    bool removed_young = false;
    for (const std::string& name : CopiesToRemove(names, kMaxResultCopies)) {
      if (!context_.Files().RemoveFile(settings_.results + name, &err)) {
        Log("cannot remove " + settings_.results + name + ": " + err);
      }
      removed_young |= now - ResultCopyMicros(name) < kResultCopyKeptMicros;
    }
    if (removed_young) {
      Log("result copies younger than an hour removed: more than " +
          std::to_string(kMaxResultCopies) + " searches within the hour");
    }
  }

  void SendCopy(const std::string& copy_name) {
    const std::string path = settings_.results + copy_name;
    std::string err;
    std::unique_ptr<ReadableFile> copy =
        context_.Files().OpenForReading(path, &err);
    if (!copy) {
      Send(kCopyGone);
      CloseAnswer();
      Log("no result copy " + path + ": " + err);
      StopTool(kRefusedExitCode);
    }
    char buffer[64 * 1024];
    for (;;) {
      size_t got = 0;
      if (!copy->Read(buffer, sizeof buffer, &got, &err)) {
        RuntimeFailure(context_, "read", path, err);
      }
      if (got == 0) break;
      Send({buffer, got});
    }
    (void)copy->Close(&err);
    CloseAnswer();
  }

  // Answers the visitor with one "3" line, logs the reason and Seekwell's
  // console, and stops with exit code 1.
  [[noreturn]] void Refuse(const std::string& reason) {
    Send(RefusalAnswer(reason));
    CloseAnswer();
    Log(reason);
    std::string_view console = seekwell_console_;
    while (!console.empty()) {
      const size_t end = console.find('\n');
      const std::string_view line = console.substr(0, end);
      if (!line.empty()) Log("Seekwell: " + std::string(line));
      if (end == std::string_view::npos) break;
      console.remove_prefix(end + 1);
    }
    StopTool(kRefusedExitCode);
  }

  void Log(const std::string& line) {
    context_.Con().WriteLine(std::string(kLogPrefix) + ShownText(line));
  }

  void Send(std::string_view bytes) {
    answered_ = true;
    std::string err;
    if (!answer_.Write(bytes, &err)) {
      RuntimeFailure(context_, "write", "standard output", err);
    }
  }

  void CloseAnswer() {
    if (closed_) return;
    closed_ = true;
    std::string err;
    if (!answer_.Close(&err)) {
      RuntimeFailure(context_, "write", "standard output", err);
    }
  }

  ToolContext& context_;
  WritableFile& answer_;
  GlueSettings settings_;
  std::string seekwell_console_;
  bool answered_ = false;
  bool closed_ = false;
};

}  // namespace

void RunSeekwellCgi(ToolContext& context, WritableFile& answer) {
  Glue glue(context, answer);
  try {
    glue.Run();
  } catch (...) {
    // StopTool and RuntimeFailure unwind to RunTool; the answer goes first.
    glue.AnswerStop();
    throw;
  }
}

}  // namespace gophertab
