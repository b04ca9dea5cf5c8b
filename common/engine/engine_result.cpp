/*
 * Turns a result code into its English text by walking a constant table of pairs until one
 * matches. The table needs no order, since the walk compares codes and nothing else, and a code
 * without a pair gets a fixed fallback text.
 */
#include "common/engine/engine_result.h"

namespace gophertab {

namespace {

struct CodeText {
  EngineResult code;
  // Points at a string literal, which lives as long as the program.
  const char* text;
};

// The codes have gaps (6 is followed by 10, 44 by 89), so a code cannot serve as an index here. A
// code added to the header needs its own line, or it reads as unknown.
constexpr CodeText kCodeTexts[] = {
    {kSuccess, "no error"},
    {kEngineNotStarted, "engine not started"},
    {kEngineAlreadyStarted, "engine already started"},
    {kDiskError, "table file cannot be read or written"},
    {kTableBusy, "table is busy in another program"},
    {kOutOfMemory, "not enough memory"},
    {kChangesLost, "changes since the last save lost"},
    {kTableNotFound, "table not found"},
    {kTableExists, "table already exists"},
    {kNotATable, "file is not a table"},
    {kTooManyOpenTables, "too many open tables"},
    {kTableIsOpen, "table is open"},
    {kInvalidTableHandle, "invalid table handle"},
    {kInvalidRecordHandle, "invalid record handle"},
    {kInvalidFieldHandle, "invalid field handle"},
    {kNoSuchField, "no such field"},
    {kTooManyRecordBuffers, "too many record buffers"},
    {kInvalidFieldType, "invalid field type"},
    {kInvalidFieldName, "invalid field name"},
    {kDuplicateFieldName, "duplicate field name"},
    {kInvalidFieldCount, "invalid field count"},
    {kInvalidKeyCount, "invalid number of key fields"},
    {kInvalidKeyMode, "invalid key or index mode"},
    {kTableNotEmpty, "table is not empty"},
    {kTypeMismatch, "field type mismatch"},
    {kTextTooLong, "text too long for field"},
    {kValueOutOfRange, "value out of range"},
    {kInvalidDate, "invalid date"},
    {kInvalidSearchMode, "invalid search mode"},
    {kRecordNotFound, "record not found"},
    {kKeyExists, "key exists"},
    {kEndOfTable, "end of table"},
    {kTableEmpty, "table is empty"},
    {kNoCurrentRecord, "no current record"},
    {kInternalError, "internal engine error"},
};

}  // namespace

std::string ErrorText(EngineResult code) {
  for (const CodeText& entry : kCodeTexts) {
    if (entry.code == code) return entry.text;
  }
  // Reached for a number in a gap, such as 7.
  return "unknown error";
}

}  // namespace gophertab
