#include "search/seekwell_cgi.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/menu_line.h"
#include "common/platform/file_system.h"
#include "common/text_file.h"
#include "common/tool_runtime.h"
#include "search/answer_menu.h"
#include "search/copy_folder.h"
#include "search/glue_query.h"
#include "search/glue_settings.h"
#include "search/result_copies.h"
#include "search/result_files.h"
#include "search/search_term.h"
#include "search/seekwell_reports.h"
#include "search/table_search.h"

namespace gophertab {

namespace {

constexpr std::string_view kDefaultScriptName = "/cgi-bin/seekwell";
constexpr size_t kMaxWordsLength = 1024;
constexpr std::string_view kCopyGone =
    "This search result is no longer kept: please search again.\r\n";
// Room after the last listed record for the NotListedLine.
constexpr int64_t kClosingRoom = 128;

std::optional<int64_t> MiBFromText(std::string_view text) {
  if (text.empty() || text.size() > 7) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > kMaxCopiesMiB) return std::nullopt;
  return value;
}

struct GlueSettings {
  std::string tables;   // Ends in '/'.
  std::string results;  // Ends in '/'.
  int64_t copies_budget = kDefaultCopiesMiB * 1024 * 1024;
  std::string host;
  std::string port;
  std::string script;  // The glue's selector.
};

class Glue {
 public:
  Glue(ToolContext& context, WritableFile& answer)
      : context_(context), answer_(answer) {}

  void Run() {
    // The server runs the glue as its own user: as root, a program or link
    // that user planted in a directory the glue uses would act as root.
    if (context_.Env().EffectiveUserId() == 0) {
      Refuse("search refused: seekwell-cgi does not run as root");
    }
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

  void ReadSettings() {
    ReadSettingsFile();
    settings_.tables = GlueSetting("GOPHERTAB_TABLES");
    if (settings_.tables.empty()) {
      Refuse("search not set up: GOPHERTAB_TABLES is not set");
    }
    if (!settings_.tables.ends_with('/')) settings_.tables += '/';
    // GOPHERTAB_SEEKWELL named the Seekwell copy of earlier releases: a
    // settings file that still sets it is read as before, the value unused.
    settings_.results = GlueSetting("GOPHERTAB_RESULTS");
    if (settings_.results.empty()) {
      Refuse("search not set up: GOPHERTAB_RESULTS is not set");
    }
    if (!settings_.results.ends_with('/')) settings_.results += '/';
    if (const std::optional<std::string> mib =
            GlueVariable("GOPHERTAB_RESULTS_MIB")) {
      const std::optional<int64_t> budget = MiBFromText(*mib);
      if (!budget) {
        Refuse(
            "search not set up: GOPHERTAB_RESULTS_MIB is not a number "
            "from 1 to " +
            std::to_string(kMaxCopiesMiB));
      }
      settings_.copies_budget = *budget * 1024 * 1024;
    }

    settings_.host = GlueSetting("MYIP");
    if (settings_.host.empty()) settings_.host = Setting("SERVER_NAME");
    if (settings_.host.empty() || HoldsControlCharacter(settings_.host)) {
      Refuse("search not set up: MYIP is not set or holds a control character");
    }
    if (const std::optional<std::string> myport = GlueVariable("MYPORT")) {
      const std::optional<std::string> port = PortFromText(*myport);
      if (!port) {
        Refuse("search not set up: MYPORT is not a port from 1 to " +
               std::to_string(kHighestPort));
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
    FileError err;
    if (!context_.Files().OpenDirectory(settings_.tables, &err)) {
      Refuse("search not set up: cannot enter " + settings_.tables + ": " +
             err.text);
    }
    StartEngine();
    CopyFolder copies(context_, settings_.results, settings_.copies_budget);
    copies.BeginCopy();
    AnswerMenu answer_menu(settings_.host, settings_.port);
    answer_menu.NameSearch(query.table, query.field, words);
    const auto add = [&](std::string_view bytes) {
      copies.Write(bytes);
      answer_menu.AddResults(bytes);
    };
    add(kResultsHeading);
    const std::string args[] = {words};
    const std::vector<std::string> search_words = CommandWords(args);
    const std::string table = settings_.tables + query.table;
    const SearchKind kind =
        query.seekwell_search ? SearchKind::kSeekwell : SearchKind::kVisitor;
    int64_t not_listed = 0;
    const SearchResult result = SearchTable(
        {.table = table,
         .field = query.field,
         .words = search_words,
         .kind = kind},
        [&](std::string_view block) {
          if (not_listed == 0 &&
              copies.BytesWritten() + static_cast<int64_t>(block.size()) <=
                  kMaxCopyBytes - kClosingRoom) {
            add(block);
          } else {
            ++not_listed;
          }
          StopIfSignalled(context_);
        });
    // The visitor's search counts what it found and links only records.
    bool linked = kind == SearchKind::kSeekwell;
    switch (result.outcome) {
      case SearchOutcome::kListed:
        if (not_listed > 0) add(NotListedLine(not_listed) + "\r\n");
        linked = true;
        break;
      case SearchOutcome::kNoMatch:
        // Seekwell's text search that finds nothing says so as Seekwell
        // does; an empty table has found nothing too.
        if (kind == SearchKind::kSeekwell && result.code != kSuccess) {
          add(EngineStopPrefix(kRecordNotFound) + ErrorText(kRecordNotFound) +
              "\r\n");
        }
        break;
      case SearchOutcome::kIllegalNumber:
        add(IllegalNumberReport(NumberWord(search_words)) + "\r\n");
        break;
      case SearchOutcome::kIllegalDate:
        add(IllegalDateReport(search_words) + "\r\n");
        break;
      case SearchOutcome::kNoSuchTable:
        Refuse("search failed: " + NoSuchTableReport(query.table));
      case SearchOutcome::kNotATable:
        // Why, where it is not the table's contents: for the log only.
        if (const std::string why = NotATableReason(); !why.empty()) Log(why);
        Refuse("search failed: " + NotATableReport(query.table));
      case SearchOutcome::kNoSuchField:
        Refuse("search failed: " + NoSuchFieldReport(query.field));
      case SearchOutcome::kEngineStop:
        Refuse("search failed: " + EngineStopPrefix(result.code) +
               ErrorText(result.code));
    }
    if (kind == SearchKind::kVisitor &&
        (result.outcome == SearchOutcome::kListed ||
         result.outcome == SearchOutcome::kNoMatch)) {
      answer_menu.CountFound(result.records);
    }
    if (!linked) {
      copies.DiscardCopy();
      Send(answer_menu.Finish(""));
      CloseAnswer();
      return;
    }
    const std::string copy_name = copies.FinishCopy(
        context_.Env().ProcessId(), query.table, query.field, words);
    Send(answer_menu.Finish(settings_.script + "?" +
                            std::string(kResultLinkPrefix) + copy_name));
    CloseAnswer();
    // The visitor has the answer: a prune that is due delays no one.
    copies.PruneIfOverBudget();
  }

  // Loads and starts the engine; it is ended on every way out.
  void StartEngine() {
    std::string load_error;
    if (!LoadSearchEngine(&load_error)) {
      Refuse("search not set up: Engine error: " + load_error);
    }
    if (const EngineResult started = StartSearchEngine(); started != kSuccess) {
      Refuse("search failed: " + EngineStopPrefix(started) +
             ErrorText(started));
    }
    context_.InstallExitHandler(
        [](int) { static_cast<void>(EndSearchEngine()); });
  }

  void SendCopy(const std::string& copy_name) {
    const std::string path = settings_.results + copy_name;
    FileError err;
    // Only a copy of the glue's own: never a link or a file someone else
    // put there.
    std::unique_ptr<ReadableFile> copy =
        context_.Files().OpenOwnFile(path, &err);
    if (!copy) {
      Send(kCopyGone);
      CloseAnswer();
      Log("no result copy " + path + ": " + err.text);
      StopTool(kSeekwellCgiRefusedExitCode);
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

  // Answers the visitor with one "3" line, logs the reason, and stops
  // with exit code 1.
  [[noreturn]] void Refuse(const std::string& reason) {
    Send(RefusalAnswer(reason));
    CloseAnswer();
    Log(reason);
    StopTool(kSeekwellCgiRefusedExitCode);
  }

  void Log(const std::string& line) {
    context_.Con().WriteLine(ShownText(line));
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
