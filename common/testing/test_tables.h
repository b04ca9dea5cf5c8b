// Tables made, filled and read back through the engine, for tests. Each
// call but IntegrityCheck starts the engine and ends it again, so the
// engine must not be running (MakeTable also works in a running engine and
// leaves it running); a failed engine call throws std::runtime_error naming
// it.

#ifndef COMMON_TESTING_TEST_TABLES_H_
#define COMMON_TESTING_TEST_TABLES_H_

#include <string>
#include <vector>

namespace gophertab::testing {

// One field of a table that a test makes: its name and type text.
struct Field {
  std::string name;
  std::string type;
};

// A table (a path without ".DB") of the fields, keyed on its first
// key_count fields (without a key for 0), holding records as StoreRecords
// stores them.
void MakeTable(const std::string& table, const std::vector<Field>& fields,
               int key_count,
               const std::vector<std::vector<std::string>>& records = {});

// Appends records, each a list of field values from the first field on:
// "" leaves a field blank; texts for "A" fields, "yyyy-mm-dd" for "D"
// fields, decimal numbers for the others.
void StoreRecords(const std::string& table,
                  const std::vector<std::vector<std::string>>& records);

// Every stored record, in table order, one line each: the fields' values
// ("A" texts as they are, other fields as GetLong gives them, "_" for a
// blank field) joined by '|'.
std::vector<std::string> StoredRecords(const std::string& table);

// The table's fields as "name=type|...", or "not a table" when it cannot
// be opened.
std::string TableFields(const std::string& table);

// SQLite's "PRAGMA integrity_check" on a table's file (with ".DB"): "ok"
// when sound. The engine need not be started.
std::string IntegrityCheck(const std::string& table_file);

}  // namespace gophertab::testing

#endif  // COMMON_TESTING_TEST_TABLES_H_
