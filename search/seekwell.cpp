#include "search/seekwell.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/tool_about.h"
#include "search/result_files.h"
#include "search/search_term.h"
#include "search/seekwell_reports.h"
#include "search/table_search.h"

namespace gophertab {

namespace {

constexpr std::string_view kVisitorOption = "-i";

}  // namespace

void CheckEngineResult(ToolContext& context, TextFile& results,
                       EngineResult code) {
  if (code == kSuccess) return;
  const std::string line = EngineStopPrefix(code) + ErrorText(code);
  context.Con().WriteLine(line);
  if (results.IsOpen()) {
    WriteResultsLine(results, line);
    results.Close();
  }
  StopTool(kSeekwellStopExitCode);
}

void RunSeekwell(ToolContext& context) {
  const std::string result_directory = ResultDirectory(context);
  // Declared before the results file, so that it is released after the file
  // is closed or discarded on every way out.
  const std::unique_ptr<FileLock> lock =
      LockResultFiles(context, result_directory);
  TextFile results(&context);
  CreateResultFiles(context, result_directory, results);

  // "-i" first asks for the visitor's search (table_search.h).
  std::span<const std::string> args = context.Args();
  const bool visitor = !args.empty() && args[0] == kVisitorOption;
  if (visitor) args = args.subspan(1);
  const std::vector<std::string> words = CommandWords(args);
  if (words.size() < 2) {
    WriteResultsLine(results, UsageLine("Seekwell", kSeekwellArguments));
    results.Close();
    StopTool(kSeekwellStopExitCode);
  }
  CheckEngineResult(context, results, InitEngine());
  const std::span<const std::string> search_words = std::span(words).subspan(2);
  const SearchResult result = SearchTable(
      {.table = words[0],
       .field = words[1],
       .words = search_words,
       .kind = visitor ? SearchKind::kVisitor : SearchKind::kSeekwell},
      [&](std::string_view block) {
        results.Write(block);
        StopIfSignalled(context);
      });
  switch (result.outcome) {
    case SearchOutcome::kListed:
      break;
    case SearchOutcome::kNoMatch:
    case SearchOutcome::kEngineStop:
      CheckEngineResult(context, results, result.code);
      break;
    case SearchOutcome::kNoSuchTable:
      WriteResultsLine(results, NoSuchTableReport(words[0]));
      break;
    case SearchOutcome::kNotATable: {
      WriteResultsLine(results, NotATableReport(words[0]));
      // Why, where it is not the table's contents: for the site's keeper
      // on the console, never for the visitor.
      const std::string why = OpenFailureLine();
      if (!why.empty()) context.Con().WriteLine(why);
      break;
    }
    case SearchOutcome::kNoSuchField:
      WriteResultsLine(results, NoSuchFieldReport(words[1]));
      break;
    case SearchOutcome::kIllegalNumber:
      WriteResultsLine(results, IllegalNumberReport(NumberWord(search_words)));
      break;
    case SearchOutcome::kIllegalDate:
      WriteResultsLine(results, IllegalDateReport(search_words));
      break;
  }
  results.Close();
  // The results file is closed: a failure reaches only the console.
  CheckEngineResult(context, results, ExitEngine());
}

}  // namespace gophertab
