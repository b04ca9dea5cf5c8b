// The result codes of the table engine. Every engine operation returns one;
// 0 is success. Codes that tools test by name are marked.

#ifndef COMMON_ENGINE_ENGINE_RESULT_H_
#define COMMON_ENGINE_ENGINE_RESULT_H_

#include <cstdint>
#include <string>

namespace gophertab {

using EngineResult = int16_t;

inline constexpr EngineResult kSuccess = 0;

// Engine state.
inline constexpr EngineResult kEngineNotStarted = 1;
inline constexpr EngineResult kEngineAlreadyStarted = 2;
// The table file could not be read or written (disk full, permission, I/O),
// or is damaged (its records do not come back in table order, say).
inline constexpr EngineResult kDiskError = 3;
// Another process held the table past the busy timeout.
inline constexpr EngineResult kTableBusy = 4;
inline constexpr EngineResult kOutOfMemory = 5;
// SQLite rolled back the changes gathered since the last save; the table
// takes no more changes until it is opened again.
inline constexpr EngineResult kChangesLost = 6;

// Tables.
inline constexpr EngineResult kTableNotFound = 10;
inline constexpr EngineResult kTableExists = 11;
// The file exists but is not a table of this engine.
inline constexpr EngineResult kNotATable = 12;
inline constexpr EngineResult kTooManyOpenTables = 13;
inline constexpr EngineResult kTableIsOpen = 14;

// Handles.
inline constexpr EngineResult kInvalidTableHandle = 20;
inline constexpr EngineResult kInvalidRecordHandle = 21;
inline constexpr EngineResult kInvalidFieldHandle = 22;
inline constexpr EngineResult kNoSuchField = 23;
inline constexpr EngineResult kTooManyRecordBuffers = 24;

// Table definitions.
inline constexpr EngineResult kInvalidFieldType = 30;
inline constexpr EngineResult kInvalidFieldName = 31;
inline constexpr EngineResult kDuplicateFieldName = 32;
inline constexpr EngineResult kInvalidFieldCount = 33;
inline constexpr EngineResult kInvalidKeyCount = 34;
inline constexpr EngineResult kInvalidKeyMode = 35;
// The key must be added before the table holds records.
inline constexpr EngineResult kTableNotEmpty = 36;

// Values.
inline constexpr EngineResult kTypeMismatch = 40;
inline constexpr EngineResult kTextTooLong = 41;
inline constexpr EngineResult kValueOutOfRange = 42;
inline constexpr EngineResult kInvalidDate = 43;
inline constexpr EngineResult kInvalidSearchMode = 44;

// Records. Tools test these by name.
inline constexpr EngineResult kRecordNotFound = 89;
inline constexpr EngineResult kKeyExists = 97;
inline constexpr EngineResult kEndOfTable = 101;
inline constexpr EngineResult kTableEmpty = 102;
inline constexpr EngineResult kNoCurrentRecord = 103;

inline constexpr EngineResult kInternalError = 120;

// A short lower-case English text for every code above; "unknown error"
// followed by nothing else for any other code. Never fails.
std::string ErrorText(EngineResult code);

}  // namespace gophertab

#endif  // COMMON_ENGINE_ENGINE_RESULT_H_
