#include "search/seekwell_cgi.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/menu_line.h"
#include "common/platform/file_system.h"
#include "common/platform/paths.h"
#include "common/platform/program_run.h"
#include "common/text_file.h"
#include "common/tool_runtime.h"
#include "search/answer_menu.h"
#include "search/glue_query.h"
#include "search/glue_settings.h"
#include "search/result_copies.h"
#include "search/result_files.h"
#include "search/seekwell_copy.h"
#include "search/seekwell_reports.h"

namespace gophertab {

namespace {

constexpr int kRefusedExitCode = 1;
constexpr std::string_view kDefaultScriptName = "/cgi-bin/seekwell";
// Beside Seekwell's own lock, which Seekwell takes itself.
constexpr std::string_view kSearchLockName = ".SEARCH.LCK";
constexpr size_t kMaxWordsLength = 1024;
constexpr std::string_view kLogPrefix = "seekwell-cgi: ";
// The installed Seekwell seen from the installed glue's directory.
constexpr std::string_view kInstalledSeekwellFromGlue =
    GOPHERTAB_INSTALLED_SEEKWELL;
constexpr std::string_view kCopyGone =
    "This search result is no longer kept: please search again.\r\n";
// Seekwell's exit code for an engine stop (and its usage line).
constexpr int kSeekwellStopExitCode = 1;
// More than RESULTS.TXT holds when it reports a search that cannot run.
constexpr size_t kReportLimit = 1024;

// The lines of a program's console that are not empty.
std::vector<std::string_view> ConsoleLines(std::string_view console) {
  std::vector<std::string_view> lines;
  while (!console.empty()) {
    const size_t end = console.find('\n');
    const std::string_view line = console.substr(0, end);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    console.remove_prefix(end + 1);
  }
  return lines;
}

// The reason of a failed search for a Seekwell that ended other than with
// 0, or "" for the stop that ends a text search that found nothing, an
// answer like any other. An engine stop shows its "PDOX:" line, which
// names no file; other ends only their code, as their console lines may
// name the server's files (the log has them).
std::string SeekwellFailure(const ProgramEnd& end) {
  if (end.signal_number != 0) {
    return "search failed (Seekwell ended by signal " +
           std::to_string(end.signal_number) + ")";
  }
  const std::vector<std::string_view> console =
      ConsoleLines(end.standard_error);
  if (end.exit_code == kSeekwellStopExitCode && console.size() == 1 &&
      console[0].starts_with(kEngineStopMark)) {
    if (console[0].starts_with(EngineStopPrefix(kRecordNotFound))) return "";
    return "search failed: " + std::string(console[0]);
  }
  return "search failed (Seekwell exit code " +
         std::to_string(end.exit_code) + ")";
}

// Seekwell's report in RESULTS.TXT (start, the whole file) of a search
// that cannot run on the site's table, if it is one.
std::optional<std::string> UnrunnableSearch(std::string_view start,
                                            const GlueQuery& query) {
  for (const std::string& report :
       {NoSuchTableReport(query.table), NotATableReport(query.table),
        NoSuchFieldReport(query.field)}) {
    if (start == std::string(kResultsHeading) + report + "\r\n") {
      return report;
    }
  }
  return std::nullopt;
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
    FileError err;
    (void)(answer_.Write(RefusalAnswer("search failed: see the server's log"),
                         &err) &&
           answer_.Close(&err));
  }

 private:
  std::string Setting(const std::string& name) {
    return context_.Env().Variable(name).value_or("");
  }

  // One of the glue's own settings: the environment's, else the settings
  // file's.
  std::optional<std::string> GlueVariable(const std::string& name) {
    if (std::optional<std::string> value = context_.Env().Variable(name)) {
      return value;
    }
    const auto found = file_settings_.find(name);
    if (found == file_settings_.end()) return std::nullopt;
    return found->second;
  }
  std::string GlueSetting(const std::string& name) {
    return GlueVariable(name).value_or("");
  }

  // The settings file; one that is not there gives no settings.
  void ReadSettingsFile() {
    const std::string path = context_.Env()
                                 .Variable("GOPHERTAB_SETTINGS")
                                 .value_or(std::string(kSettingsFile));
    if (path.empty()) return;
    FileError err;
    FileStamp stamp;
    if (!context_.Files().StampOf(path, &stamp, &err)) return;
    std::string text;
    if (!ReadWholeFile(context_.Files(), path, &text, &err)) {
      Refuse("search not set up: cannot read " + path + ": " + err.text);
    }
    file_settings_ = SettingsFromText(text);
  }

  // Where the installed Seekwell is found, the copy at path is made the
  // same as it. A copy that cannot be made current is still run, and the
  // reason logged; one that cannot be made at all is refused later.
  void KeepSeekwellCurrent(const std::string& path) {
    std::string glue_program;
    std::string program_err;
    FileError err;
    if (!context_.Env().ProgramPath(&glue_program, &program_err) ||
        !context_.Files().ResolvedPath(glue_program, &glue_program, &err)) {
      return;
    }
    const std::optional<std::string> installed = InstalledSeekwell(
        context_.Files(), glue_program, kInstalledSeekwellFromGlue);
    bool replaced = false;
    if (!installed) return;
    FileStamp stamp;
    FileError missing;
    if (!KeepSeekwellCopyCurrent(context_.Files(), *installed, path, &replaced,
                                 &err)) {
      if (context_.Files().StampOf(path, &stamp, &missing)) {
        Log("the Seekwell copy is not kept current: " + err.text);
      }
    } else if (replaced) {
      Log(path + " made a copy of " + *installed);
    }
  }

  void ReadSettings() {
    ReadSettingsFile();
    settings_.tables = GlueSetting("GOPHERTAB_TABLES");
    if (settings_.tables.empty()) {
      Refuse("search not set up: GOPHERTAB_TABLES is not set");
    }
    const std::string seekwell = GlueSetting("GOPHERTAB_SEEKWELL");
    if (seekwell.empty()) {
      Refuse("search not set up: GOPHERTAB_SEEKWELL is not set");
    }
    KeepSeekwellCurrent(seekwell);
    FileError err;
    if (!context_.Files().ResolvedPath(seekwell, &settings_.seekwell, &err)) {
      Refuse("search not set up: GOPHERTAB_SEEKWELL " + seekwell + ": " +
             err.text);
    }
    settings_.seekwell_directory = DirectoryPart(settings_.seekwell);
    settings_.results = GlueSetting("GOPHERTAB_RESULTS");
    if (settings_.results.empty()) {
      Refuse("search not set up: GOPHERTAB_RESULTS is not set");
    }
    if (!settings_.results.ends_with('/')) settings_.results += '/';

    settings_.host = GlueSetting("MYIP");
    if (settings_.host.empty()) settings_.host = Setting("SERVER_NAME");
    if (settings_.host.empty() || HoldsControlCharacter(settings_.host)) {
      Refuse("search not set up: MYIP is not set or holds a control character");
    }
    if (const std::optional<std::string> myport = GlueVariable("MYPORT")) {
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
      CopyResults(query, copy_name, answer_menu);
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
    FileError err;
    std::unique_ptr<FileLock> lock = context_.Files().LockExclusive(path, &err);
    if (!lock) Refuse("search failed: cannot lock " + path + ": " + err.text);
    return lock;
  }

  // Runs Seekwell on a RESULTS.TXT removed first, so that a run that leaves
  // none (an engine that cannot be loaded) never passes an older search's
  // listing off as this one's.
  void RunSeekwell(const GlueQuery& query, const std::string& words) {
    const std::string results_text = ResultsTextPath();
    FileError err;
    FileStamp stamp;
    FileError missing;
    if (!context_.Files().RemoveFile(results_text, &err) &&
        context_.Files().StampOf(results_text, &stamp, &missing)) {
      Refuse("search failed: cannot remove " + results_text + ": " + err.text);
    }
    ProgramEnd end;
    std::string run_err;
    if (!RunProgram({.program = settings_.seekwell,
                     .args = {query.table, query.field, words},
                     .directory = settings_.tables},
                    &end, &run_err)) {
      Refuse("search not set up: " + run_err);
    }
    seekwell_console_ = end.standard_error;
    if (end.exit_code == 0) return;
    if (const std::string failure = SeekwellFailure(end); !failure.empty()) {
      Refuse(failure);
    }
  }

  std::string ResultsTextPath() const {
    return settings_.seekwell_directory + std::string(kResultsTextName);
  }

  // Copies RESULTS.TXT into the copy and the answer, unless it reports a
  // search that cannot run on the table: that is refused, and no copy made.
  void CopyResults(const GlueQuery& query, const std::string& copy_name,
                   AnswerMenu& answer_menu) {
    FileError err;
    std::unique_ptr<ReadableFile> results =
        context_.Files().OpenForReading(ResultsTextPath(), &err);
    if (!results) {
      Refuse("search failed: Seekwell left no " + ResultsTextPath() + ": " +
             err.text);
    }
    std::string start;
    bool at_end = false;
    while (!at_end && start.size() < kReportLimit) {
      at_end = !ReadResults(*results, &start);
    }
    if (at_end) {
      if (const std::optional<std::string> report =
              UnrunnableSearch(start, query)) {
        Refuse("search failed: " + *report);
      }
    }
    TextFile copy(&context_);
    copy.Assign(settings_.results + copy_name);
    copy.CreateReplacing();
    copy.SetMode(kServedFileMode);
    for (std::string bytes = std::move(start); !bytes.empty();) {
      copy.Write(bytes);
      answer_menu.AddResults(bytes);
      bytes.clear();
      if (!at_end) at_end = !ReadResults(*results, &bytes);
    }
    (void)results->Close(&err);
    copy.Close();
  }

  // Appends the next bytes of RESULTS.TXT to bytes; false at its end.
  bool ReadResults(ReadableFile& results, std::string* bytes) {
    char buffer[64 * 1024];
    size_t got = 0;
    FileError err;
    if (!results.Read(buffer, sizeof buffer, &got, &err)) {
      RuntimeFailure(context_, "read", ResultsTextPath(), err.text);
    }
    bytes->append(buffer, got);
    return got > 0;
  }

  void RemoveOldCopies() {
    std::vector<DirectoryEntry> entries;
    FileError err;
    if (!context_.Files().ListDirectory(settings_.results, &entries, &err)) {
      RuntimeFailure(context_, "list directory", settings_.results, err.text);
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
        Log("cannot remove " + settings_.results + name + ": " + err.text);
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
    FileError err;
    std::unique_ptr<ReadableFile> copy =
        context_.Files().OpenForReading(path, &err);
    if (!copy) {
      Send(kCopyGone);
      CloseAnswer();
      Log("no result copy " + path + ": " + err.text);
      StopTool(kRefusedExitCode);
    }
    char buffer[64 * 1024];
    for (;;) {
      size_t got = 0;
      if (!copy->Read(buffer, sizeof buffer, &got, &err)) {
        RuntimeFailure(context_, "read", path, err.text);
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
    for (const std::string_view line : ConsoleLines(seekwell_console_)) {
      Log("Seekwell: " + std::string(line));
    }
    StopTool(kRefusedExitCode);
  }

  void Log(const std::string& line) {
    context_.Con().WriteLine(std::string(kLogPrefix) + ShownText(line));
  }

  void Send(std::string_view bytes) {
    answered_ = true;
    FileError err;
    if (!answer_.Write(bytes, &err)) {
      RuntimeFailure(context_, "write", "standard output", err.text);
    }
  }

  void CloseAnswer() {
    if (closed_) return;
    closed_ = true;
    FileError err;
    if (!answer_.Close(&err)) {
      RuntimeFailure(context_, "write", "standard output", err.text);
    }
  }

  ToolContext& context_;
  WritableFile& answer_;
  GlueSettings settings_;
  std::map<std::string, std::string> file_settings_;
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
