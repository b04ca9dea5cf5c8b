// The table engine: tables of typed fields kept in one SQLite database file
// each (the table name plus ".DB"). The tools see only these operations; every
// one returns an EngineResult (0 for success, engine_result.h for the rest).
// Field names and values never become SQL text.
//
// Field types, by type text: "A1".."A255" text of at most that many bytes;
// "N" number and "$" currency (doubles); "S" short number (-32767..32767);
// "D" date (a day number: day 1 is 1 January of year 1, Gregorian calendar
// carried backwards; years 1 to 9999). Every field can be blank.
//
// Order: a keyed table is visited in key order (key fields compared in
// order; text byte by byte, a prefix before its extensions; numbers by value;
// blank before every value); a table without key in the order its records
// were added.
//
// The engine is process-wide state: InitEngine first, ExitEngine last. It is
// not thread-safe; each tool is a single thread.

#ifndef COMMON_ENGINE_ENGINE_H_
#define COMMON_ENGINE_ENGINE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/engine/engine_result.h"

namespace gophertab {

class FileSystem;

using TableHandle = uint16_t;
using RecordHandle = uint16_t;
using FieldHandle = uint16_t;  // Fields are numbered from 1.

inline constexpr int kMaxFields = 255;
inline constexpr int kMaxFieldNameLength = 25;
inline constexpr int kMaxAlphaWidth = 255;

// SearchField modes.
inline constexpr int kSearchFirst = 0;  // First equal record in table order.
inline constexpr int kSearchNext = 1;   // Next equal record after the current.
inline constexpr int kSearchClosest = 2;  // Equal, else closest (see below).

// "Loads" the engine: starts the SQLite library and checks its version.
// Returns true on success. On failure *error_text is one of "overlay not
// found" (the SQLite library is older than the engine needs), "Heap
// fragmented - Engine cannot be loaded" (no memory to start it) or "loading
// overlay" (any other start failure); the tool then writes "Engine error: "
// and that text and ends with exit code 0. Called once, before the tool's
// own code runs.
bool LoadEngine(std::string* error_text);

// The text LoadEngine gives for an SQLite library of version sqlite_version
// (as sqlite3_libversion_number) whose start answered start_code (an SQLite
// result code, not looked at when the version is too old); nullptr when the
// engine loads.
const char* EngineLoadFailure(int sqlite_version, int start_code);

// The file system that the engine's own file work goes through: whether a
// table file exists, making, renaming and removing table files and the side
// files SQLite keeps beside them. SQLite reads and writes the files of an
// open table itself. PosixFileSystem() until set; nullptr sets it again.
// files must outlive the engine's use of it. For tests, which give the
// engine a file system that fails.
void SetEngineFileSystem(FileSystem* files);

// Starts the engine. kEngineAlreadyStarted if it runs already.
[[nodiscard]] EngineResult InitEngine();
// Closes every open table (saving gathered changes) and ends the engine.
// A failed save is reported, and the changes are lost; the table file stays
// as it was before them.
[[nodiscard]] EngineResult ExitEngine();

// *exists is true when the file name + ".DB" exists. On failure *exists is
// false.
[[nodiscard]] EngineResult TableExists(std::string_view name, bool* exists);

// Creates an empty table without key from entries 0..field_count-1 of names
// and types. Refuses (and creates nothing) an unknown type text, an empty
// name, one over 25 bytes or one holding a control character (a byte
// below 32, or 127), two names equal but for ASCII letter case, a
// field count outside 0..255 or larger than a list, and an existing table.
[[nodiscard]] EngineResult CreateTable(std::string_view name, int field_count,
                                       std::span<const std::string> names,
                                       std::span<const std::string> types);

// Makes fields 1..key_count the primary key of the (still empty, closed)
// table. key_count 0 means no key. handles must hold 1..key_count in order;
// mode must be 0 (primary key). Refuses a key_count outside 0..field count.
[[nodiscard]] EngineResult AddPrimaryKey(std::string_view name, int key_count,
                                         std::span<const FieldHandle> handles,
                                         int mode);

// Removes the table's file. kTableNotFound if there is none; kTableIsOpen
// if this process has it open.
[[nodiscard]] EngineResult RemoveTable(std::string_view name);

// Gives the table from (its file and side files) the name to, durably, so
// that a table made whole under a name of its own appears at once: there
// is either no table to or the whole table. kTableNotFound when from does
// not exist, kTableExists when to does (then nothing is renamed),
// kTableIsOpen if this process has from open.
[[nodiscard]] EngineResult RenameTable(std::string_view from,
                                       std::string_view to);

// Opens a table. index must be 0. save_every_change true saves each change
// at once; false gathers all changes of this open in one transaction, saved
// by SaveTable, CloseTable or ExitEngine (and lost if the process dies
// first; the table file then stays as it was). With save_every_change,
// every read answers from the table as it was at the open, or at this
// open's last change, whatever other processes save meanwhile. After
// opening, the first record (if any) is current.
[[nodiscard]] EngineResult OpenTable(std::string_view name, TableHandle* table,
                                     int index, bool save_every_change);
// The line that says why the last OpenTable failed when the reason lies
// outside the table's contents, for the tool to show: a table file that
// cannot be opened or read ("cannot open T.DB: Permission denied", "Too
// many open files", "Input/output error"), a rollback journal beside it,
// which the engine never opens ("T.DB-journal beside the table: it is not
// ours; move it away if the table is sound"), a table file or side file
// that is not a regular file ("T.DB-wal is not a regular file"). A
// symbolic link at the table's name is followed to the regular file it
// names, whose side files lie beside it; a side file is named by that
// path. "" after an OpenTable that succeeded, or that failed on what the
// file holds. CreateTable, AddPrimaryKey and RenameTable set it so too (a
// journal beside the new name refuses a rename there).
std::string OpenFailureLine();
// Saves gathered changes (if any) and closes the table and its buffers.
[[nodiscard]] EngineResult CloseTable(TableHandle table);
// Closes the table and its buffers without saving: the changes gathered
// since the last save are dropped, and the file stays as it was after it.
[[nodiscard]] EngineResult AbandonTable(TableHandle table);
// Saves the gathered changes durably (synced to disk) and goes on gathering.
// When it returns 0, every record appended so far survives a crash.
// Once SQLite has dropped the gathered changes (after a disk error),
// AppendRecord, SaveTable and CloseTable of the table fail with
// kChangesLost until it is opened again: nothing appended since the last
// save is stored.
[[nodiscard]] EngineResult SaveTable(TableHandle table);

// An import token: a number that a writer stores with its records, to tell
// later whether they were saved. SetImportToken records token (1 ..
// 2147483647) as a change of the table: gathered with the records appended
// and saved or dropped with them (saved at once without gathering).
// ImportToken gives the token this open sees: the last one saved, or one
// set and not yet saved by this open; 0 for a table that never had one.
[[nodiscard]] EngineResult SetImportToken(TableHandle table, int32_t token);
[[nodiscard]] EngineResult ImportToken(TableHandle table, int32_t* token);

// A buffer for one record of the table, all fields blank.
[[nodiscard]] EngineResult OpenRecordBuffer(TableHandle table,
                                            RecordHandle* record);
// Blanks every field of the buffer.
[[nodiscard]] EngineResult EmptyRecordBuffer(RecordHandle record);

// Puts check type and range and refuse, never cut: text only into "A"
// fields and no longer than the width (the empty text blanks a field of any
// type); numbers into "N" and "$", into "S" within -32767..32767, into "D"
// as a valid day number. On refusal the field keeps its value.
[[nodiscard]] EngineResult PutAlpha(RecordHandle record, FieldHandle field,
                                    std::string_view text);
[[nodiscard]] EngineResult PutLong(RecordHandle record, FieldHandle field,
                                   int32_t value);
// A number with its fraction, into "N" and "$" fields only (kTypeMismatch
// for any other); kValueOutOfRange for infinity or NaN.
[[nodiscard]] EngineResult PutDouble(RecordHandle record, FieldHandle field,
                                     double value);

// Stores the buffer as a new record. kKeyExists (97) when a stored record has
// the same key field values (blank equals blank); then nothing is stored.
// The current record does not change.
[[nodiscard]] EngineResult AppendRecord(TableHandle table, RecordHandle record);
// An import of records in any order, appended in key order. HoldRecord
// keeps a copy of the buffer's values with the caller's number and note
// (the buffer stays as it was); AppendHeldRecords appends every record
// held and not yet appended. Records held in key order go in a batch at a
// time as they come, during HoldRecord; from the first that does not
// follow the one before, they wait, and AppendHeldRecords appends them in
// key order (a table without key: in the order held), through few
// statements. As each is appended, stored(number, note, result) is called
// with what AppendRecord would give it had the records been appended one at
// a time in the order of their numbers (kKeyExists for a key stored
// before, or held with a lower number). REQUIRES: numbers ascending.
// Waiting records take at most kHeldRecordsMemory: beyond it they wait in
// sorted runs in a temporary file, made under TMPDIR (or /tmp) and unlinked
// at once; where no such file can be written, those waiting go in, in key
// order, during HoldRecord, and the records after them wait anew.
// AppendHeldRecords gives 0 when every record held since the last call
// went to stored; otherwise the failure that left some unstored (a run
// that could not be read back), those records never handed to stored.
// Closing the table drops the records waiting.
inline constexpr size_t kHeldRecordsMemory = size_t{24} << 20;
using HeldRecordStored = std::function<void(
    int32_t number, std::string_view note, EngineResult result)>;
[[nodiscard]] EngineResult HoldRecord(TableHandle table, RecordHandle record,
                                      int32_t number, std::string_view note,
                                      const HeldRecordStored& stored);
[[nodiscard]] EngineResult AppendHeldRecords(TableHandle table,
                                             const HeldRecordStored& stored);

// 0: the first (next) record in table order is now current. Otherwise
// (kTableEmpty, kEndOfTable, ...) the current record does not change.
[[nodiscard]] EngineResult GotoFirstRecord(TableHandle table);
[[nodiscard]] EngineResult GotoNextRecord(TableHandle table);

// One field's value as VisitRecords hands it out, valid only during the
// call it is given to: the text of an "A" field (empty when blank), the
// number of any other kind ("S" and "D" whole numbers, "D" a day number).
struct FieldView {
  std::string_view text;
  double number = 0;
  bool blank = false;
};
using RecordVisit = std::function<bool(std::span<const FieldView> values)>;

// Reads every record of the table in table order, in one pass, calling
// visit with one FieldView per field, in field order, for each; a visit
// that returns false ends the reading. 0 when every record was visited or
// a visit ended it; kTableEmpty (no visit) for a table without records;
// otherwise the failure that reading the next record met, as
// GotoNextRecord gives it. visit may leave by an exception, which ends the
// reading. The current record does not change.
[[nodiscard]] EngineResult VisitRecords(TableHandle table,
                                        const RecordVisit& visit);

// Visits, as VisitRecords does and in table order, every record whose text
// field's FoldedText (folded_text.h) equals folded, or with prefix begins
// with it, reading the whole table. kTypeMismatch for a field that is not
// text. 0 when the visiting ended, kTableEmpty when nothing was visited.
[[nodiscard]] EngineResult VisitFoldedMatches(TableHandle table,
                                              FieldHandle field,
                                              std::string_view folded,
                                              bool prefix,
                                              const RecordVisit& visit);

// The visitor's search of the first key field through the table's folded
// index: visits, as VisitRecords does and in table order, every record
// whose first key field's FoldedText (folded_text.h) equals folded, or
// with prefix begins with it. *indexed is false, and nothing is visited,
// when the table keeps no such index made with this engine's folding (a
// table without key or with another first key field, one made before the
// index, or made with another folding): the caller then reads the table.
// 0 when the visiting ended (no match included), else the failure.
[[nodiscard]] EngineResult VisitFoldedKeyMatches(TableHandle table,
                                                 std::string_view folded,
                                                 bool prefix,
                                                 const RecordVisit& visit,
                                                 bool* indexed);

// Copies the current record into the buffer. kNoCurrentRecord if none.
[[nodiscard]] EngineResult GetRecord(TableHandle table, RecordHandle record);

[[nodiscard]] EngineResult CountFields(TableHandle table, int16_t* count);
// The number of key fields: 0 for a table without key.
[[nodiscard]] EngineResult CountKeyFields(TableHandle table, int16_t* count);
// Matches names ignoring ASCII letter case. kNoSuchField when none.
[[nodiscard]] EngineResult FindFieldHandle(TableHandle table,
                                           std::string_view name,
                                           FieldHandle* field);
// The field's name and type text, cut to size - 1 bytes.
[[nodiscard]] EngineResult GetFieldName(TableHandle table, FieldHandle field,
                                        int size, std::string* name);
[[nodiscard]] EngineResult GetFieldType(TableHandle table, FieldHandle field,
                                        int size, std::string* type);

[[nodiscard]] EngineResult IsFieldBlank(RecordHandle record, FieldHandle field,
                                        bool* blank);
// Reads a field of the buffer. A blank field reads as the empty text or 0.
// GetAlpha: "A" fields only, cut to size - 1 bytes. GetLong: "N" and "$"
// truncated toward zero (kValueOutOfRange outside int32), "S" and "D" as
// stored. GetDate: "D" fields only. On failure the out value is "" or 0.
[[nodiscard]] EngineResult GetAlpha(RecordHandle record, FieldHandle field,
                                    int size, std::string* text);
[[nodiscard]] EngineResult GetLong(RecordHandle record, FieldHandle field,
                                   int32_t* value);
[[nodiscard]] EngineResult GetDate(RecordHandle record, FieldHandle field,
                                   int32_t* date);
// "N" and "$" fields only: the number with its fraction (0 when blank).
[[nodiscard]] EngineResult GetDouble(RecordHandle record, FieldHandle field,
                                     double* value);

// Splits a day number into its parts. kInvalidDate (parts 0) outside years
// 1..9999. EncodeDate is its inverse, for callers that make dates.
[[nodiscard]] EngineResult DecodeDate(int32_t date, int16_t* month,
                                      int16_t* day, int16_t* year);
[[nodiscard]] EngineResult EncodeDate(int16_t month, int16_t day, int16_t year,
                                      int32_t* date);

// Looks for the value that the buffer holds in that field.
// kSearchFirst: the first record in table order whose field equals it.
// kSearchNext: the first such record after the current one.
// kSearchClosest: if a record equals, as kSearchFirst; otherwise the record
//   with the least value above it (the first in table order among equals),
//   or, when none is above, the one with the greatest value. That record
//   becomes current and the result is kRecordNotFound.
// 0: found, and that record is current. A search that finds no record
// leaves the current record as it was (kRecordNotFound).
[[nodiscard]] EngineResult SearchField(TableHandle table, RecordHandle record,
                                       FieldHandle field, int mode);

}  // namespace gophertab

#endif  // COMMON_ENGINE_ENGINE_H_
