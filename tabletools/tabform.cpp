#include "tabletools/tabform.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/ascii.h"
#include "common/engine/engine.h"
#include "common/leftovers.h"
#include "common/platform/paths.h"
#include "common/text_file.h"
#include "common/text_routines.h"
#include "common/text_scanner.h"
#include "common/tool_about.h"
#include "common/tool_runtime.h"
#include "tabletools/csv_reader.h"
#include "tabletools/csv_records.h"
#include "tabletools/csv_schema.h"
#include "tabletools/engine_report.h"
#include "tabletools/schema_file.h"
#include "tabletools/table_turn.h"

namespace gophertab {

namespace {

constexpr ExitMessage kTabformMessages[] = {
    {0, "Terminated successfully"},
    {kTabformNoSchemaFile, "<fname>.QSL not found"},
    {kTabformTableExists, "Table already exists"},
    {kTabformNotCreated, "Table not created"},
};
// With -c the file read is the CSV file.
constexpr ExitMessage kTabformCsvMessages[] = {
    {0, "Terminated successfully"},
    {kTabformNoSchemaFile, "<fname>.CSV not found"},
    {kTabformTableExists, "Table already exists"},
    {kTabformNotCreated, "Table not created"},
};

// Leading blanks, an optional sign, then nothing but decimal digits.
bool IsDecimalNumber(std::string_view text) {
  const size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return false;
  text.remove_prefix(start);
  if (text[0] == '+' || text[0] == '-') text.remove_prefix(1);
  return !text.empty() &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

// KeyCount from the second argument: a text that is not a number gives 0.
// False for a number that KeyCount cannot hold, also one too large for
// NumberFromText.
bool KeyCountFromText(std::string_view text, int16_t* key_count) {
  const NumberConversion number = NumberFromText(text);
  if (number.error_position != 0) {
    *key_count = 0;
    return !IsDecimalNumber(text);
  }
  if (number.value < INT16_MIN || number.value > INT16_MAX) return false;
  *key_count = static_cast<int16_t>(number.value);
  return true;
}

// The line that refuses the first field name holding a control character
// (the engine would take NUL for the name's end, and a terminal would act
// on the others), the name shown with each one as '?'; "" when none does.
std::string ControlCharacterRefusal(const Schema& schema) {
  for (int i = 0; i < schema.FieldCount(); ++i) {
    const std::string& name = schema.field_names[i];
    bool found = false;
    std::string shown;
    for (char c : name) {
      found = found || IsControlCharacter(c);
      shown += IsControlCharacter(c) ? '?' : c;
    }
    if (found) {
      return "field " + std::to_string(i + 1) + ", \"" + shown +
             "\", holds a control character in its name";
    }
  }
  return "";
}

// A hidden name of its own beside the table, for making it:
// "dir/.NAME-new-" and kTemporaryDigits random hex digits for "dir/NAME".
constexpr int kTemporaryDigits = 16;

std::string TemporaryTableName(const std::string& table_name) {
  static std::mt19937_64 random{std::random_device{}()};
  char digits[kTemporaryDigits + 1];
  std::snprintf(digits, sizeof digits, "%0*llx", kTemporaryDigits,
                static_cast<unsigned long long>(random()));
  return DirectoryPart(table_name) + "." + NamePart(table_name) + "-new-" +
         digits;
}

// The files a killed run may leave under a temporary name: the table file
// and SQLite's log and its index beside it.
std::vector<LeftoverShape> TemporaryTableShapes(const std::string& table_name) {
  const std::string prefix = "." + NamePart(table_name) + "-new-";
  std::vector<LeftoverShape> shapes;
  for (const char* suffix : {".DB", ".DB-wal", ".DB-shm"}) {
    shapes.push_back({prefix, kTemporaryDigits, kHexDigitChars, suffix});
  }
  return shapes;
}

// Creates the table and its key under a name of its own and then gives it
// its name, so that after a crash at any moment there is either no table
// or the whole table with its key. Answers whether it was made. What was
// made under the temporary name goes again on every other way out.
bool CreateKeyedTable(ToolContext& context, const std::string& table_name,
                      const Schema& schema, int16_t key_count) {
  // Removes what was made under the temporary name on a way out that
  // leaves this function, within the table's turn.
  struct TemporaryTable {
    ~TemporaryTable() {
      if (!name.empty()) static_cast<void>(RemoveTable(name));
    }
    std::string name;
  } temporary_table;
  std::string* temporary = &temporary_table.name;
  EngineResult created = kTableExists;
  // A name taken (by a crashed run, or anything planted) is never used.
  for (int tries = 0; tries < 100 && created == kTableExists; ++tries) {
    *temporary = TemporaryTableName(table_name);
    created = CreateTable(*temporary, schema.FieldCount(), schema.field_names,
                          schema.field_types);
  }
  if (created != kSuccess) temporary->clear();
  ReportEngineResult(context, created);
  if (created != kSuccess) {
    ReportOpenFailure(context);
    return false;
  }

  std::vector<FieldHandle> key_handles(schema.FieldCount());
  for (int i = 0; i < schema.FieldCount(); ++i) {
    key_handles[i] = static_cast<FieldHandle>(i + 1);
  }
  const EngineResult keyed =
      AddPrimaryKey(*temporary, key_count, key_handles, 0);
  ReportEngineResult(context, keyed);
  if (keyed == kSuccess) {
    const EngineResult placed = RenameTable(*temporary, table_name);
    ReportEngineResult(context, placed);
    if (placed == kSuccess) {
      temporary->clear();
      return true;
    }
  }
  ReportOpenFailure(context);
  ReportEngineResult(context, RemoveTable(*temporary));
  temporary->clear();
  return false;
}

// The schema of the CSV file, read whole: each field typed from all its
// values, the lines it makes shown on the console. Stops the tool with
// kTabformNotCreated, nothing made, where the file cannot make a table.
Schema ReadSchemaOfCsv(ToolContext& context, TextFile& csv_file) {
  csv_file.OpenForReading();
  CsvReader reader(csv_file);
  Schema schema;
  std::string problem;
  const bool read = ReadCsvSchema(reader, csv_file.Name(), &schema, &problem);
  csv_file.Close();
  if (!read) {
    context.Con().WriteLine(problem);
    StopTool(kTabformNotCreated);
  }
  for (int i = 0; i < schema.FieldCount(); ++i) {
    context.Con().WriteLine(
        CsvSchemaLine(schema.field_names[i], schema.field_types[i]));
  }
  return schema;
}

}  // namespace

void RunTabform(ToolContext& context) {
  std::vector<std::string> args = context.Args();
  const bool from_csv = TakeCsvOption(&args);
  InstallExitHandler(context, from_csv ? std::span(kTabformCsvMessages)
                                       : std::span(kTabformMessages));
  TextFile schema_file(&context);
  TextScanner scanner(schema_file);
  int16_t key_count = kTabformDefaultKeyCount;
  Schema schema;

  ReportEngineResult(context, InitEngine());
  Console& console = context.Con();
  console.WriteLine("Tabform, " + std::string(kMakersNotice) +
                    ", version 1.02 from: 28-APR-1992");

  if (args.empty()) StopTool(kTabformNoSchemaFile);
  const std::string& table_name = args[0];
  if (args.size() > 1 && !KeyCountFromText(args[1], &key_count)) {
    console.WriteLine("key field count " + args[1] + " is outside " +
                      std::to_string(std::numeric_limits<int16_t>::min()) +
                      " to " +
                      std::to_string(std::numeric_limits<int16_t>::max()));
    StopTool(kTabformNotCreated);
  }
  const std::string schema_name =
      from_csv ? CsvFileName(table_name) : SchemaFileName(table_name);
  if (!TextFileExists(schema_file, schema_name)) StopTool(kTabformNoSchemaFile);
  const TableTurn turn(context, table_name, kTabformNotCreated);
  RemoveOldLeftovers(context.Files(), context.Env(), DirectoryPart(table_name),
                     TemporaryTableShapes(table_name));

  bool exists = false;
  // A failed call is reported and its answer (no) taken.
  ReportEngineResult(context, TableExists(table_name, &exists));
  if (exists) StopTool(kTabformTableExists);

  console.WriteLine("creating Table: " + UpperCaseText(table_name) + ".DB");
  schema_file.Assign(schema_name);
  if (from_csv) {
    schema = ReadSchemaOfCsv(context, schema_file);
  } else {
    schema_file.OpenForReading();
    scanner.NextChar();
  }
  if (!from_csv && !ReadSchemaFile(scanner, &schema)) {
    console.WriteLine(schema_name + " has more than " +
                      std::to_string(kMaxFields) + " field lines");
    schema_file.Close();
    StopTool(kTabformNotCreated);
  }

  const std::string refusal = ControlCharacterRefusal(schema);
  if (!refusal.empty()) {
    console.WriteLine(refusal);
    schema_file.Close();
    StopTool(kTabformNotCreated);
  }

  bool created = true;
  if (key_count > schema.FieldCount()) {
    console.WriteLine("cannot index " + RightAligned(key_count, 2) + " fields");
  } else {
    created = CreateKeyedTable(context, table_name, schema, key_count);
    console.WriteLine(RightAligned(key_count, 2) +
                      " field(s) as primary index");
  }
  schema_file.Close();
  if (!created) StopTool(kTabformNotCreated);
}

}  // namespace gophertab
