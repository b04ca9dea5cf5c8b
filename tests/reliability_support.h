// Support for the reliability tests, which start programs through
// tests/process_harness.h: tables made and read back through the engine;
// SQLite's own integrity check; paths deeper than the system allows.

#ifndef TESTS_RELIABILITY_SUPPORT_H_
#define TESTS_RELIABILITY_SUPPORT_H_

#include <string>
#include <vector>

namespace gophertab::testing {

// Whether fiu-run and its POSIX preload library are installed.
bool HaveFiuRun();
bool RunningAsRoot();

// A keyed table (field 1 the key) of the given field names and types,
// made through the engine. REQUIRES: the engine is loaded and not started.
void MakeTable(const std::string& table, const std::vector<std::string>& names,
               const std::vector<std::string>& types, int key_count);

// Appends records, each a list of field values: texts for "A" fields,
// decimal numbers for the others. REQUIRES: the engine is loaded and not
// started.
void StoreRecords(const std::string& table,
                  const std::vector<std::vector<std::string>>& records);

// Every stored record, in table order, one line each: the fields' values
// ("A" texts as they are, other fields as GetLong gives them) joined by
// '|'. REQUIRES: the engine is loaded and not started.
std::vector<std::string> StoredRecords(const std::string& table);

// SQLite's "PRAGMA integrity_check" on a table's file: "ok" when sound.
std::string IntegrityCheck(const std::string& table_file);

// Makes chosen-name directories of any depth and removes them again, where
// a path would be longer than the system allows.
void MakeDeepDirectories(const std::string& top, const std::string& name,
                         int depth);
void RemoveTree(const std::string& path);

// Whether a file exists (any kind, a dangling link included).
bool PathExists(const std::string& path);

}  // namespace gophertab::testing

#endif  // TESTS_RELIABILITY_SUPPORT_H_
