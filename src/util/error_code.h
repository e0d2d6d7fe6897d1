// Status codes of the engine. 0 is success, positive values are successful outcomes with a
// meaning of their own (a table number, a navigation code, a count), negative values are errors.
// Scripts see these numbers as decimal text in the result and in gDBErrorFlag, so the values
// are part of the engine's contract and must never change.
#pragma once

#include <cstdint>

namespace tarnwick {

enum ErrorCode : int16_t {
  kSuccess = 0,
  kFailed = -1,           // failed without a more specific code; no work buffer
  kFieldNotFound = -4,    // field name not found; field number out of range
  kNoCurrentRecord = -5,  // no current record; record number outside 1..count
  kFieldNotNumeric = -6,  // the field is not numeric
  kTooFewArguments = -7,  // too few arguments; an unexpected option letter
  kIndexFault = -8,       // index verification found a fault
  kSeekNotOpen = -36,     // file positioning: handle not open (returned only)
  kSeekPastEnd = -39,     // file positioning: at or past the end (returned only)
  kSeekInvalid = -40,     // file positioning: invalid position (returned only)
  kCannotCreate = -100,   // file exists / cannot be created / name open / bad definitions
  kCannotOpen = -120,     // existing file cannot be opened; sort file cannot be created
  kReadFailed = -140,     // a read fails or reads short
  kWriteFailed = -160,    // a write fails or writes short; read-only with a create mode
  kCannotDeleteSortFile = -180,
  kNotATable = -200,
  kNoCurrentTable = -240,  // no current table; table number not open; engine not started
  kRecordTooLong = -260,   // field lengths add up past 32767
  kRepairFailed = -280,
  kTableTooLarge = -290,  // the table file is longer than 2 GiB, past every offset
  kNoSortBuffer = -300,
  kBadIndexNumber = -310,
  kNoIndex = -320,      // no index; index not open on this table; bad index header
  kKeyNotFound = -330,  // key part names no field; skip cannot find the current key
  kIndexEntryPastEnd = -335,
  kDuplicateKey = -340,
  kLogicalKey = -350,
  kKeyMismatch = -360,
  kBadKeyLength = -370,
  kNoIndexForSeek = -380,
  kTableNotOpen = -500,  // qualified field reference names a table that is not open
  kNoExpression = -510,
  kBadDate = -515,
  kBadArgumentEnd = -520,
  kOperatorsLeft = -530,
  kExpressionTooLarge = -540,
  kWrongType = -550,
  kMissingParenthesis = -560,
  kUnknownFunction = -570,
  kUnknownOperator = -575,
  kUnrecognisedOperand = -580,
  kUnterminatedQuote = -590,
  kNotMemoField = -610,
  kTextTooLong = -620,
  kValueDoesNotFit = -630,     // a value does not fit its field (the strict record commands)
  kNoMemory = -900,
  kInternalError = -950,  // bad pool slot; count not from file size; index inconsistency
  kEmptyKey = -960,
  kEmptyText = -961,
  kFolderTooShort = -962,
  kMissingModeLetter = -963,
};

}  // namespace tarnwick
