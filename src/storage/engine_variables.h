// The engine's working variables: the module-level copy `engine` that the code of a command
// uses directly, and the recording of the last error. Between two script calls the variables
// live in a heap record of the host's (host/engine_state.h restores and saves them around each
// command); they sit here, under every layer of the engine, so that each layer can reach them.
#pragma once

#include <cstdint>

#include "storage/error_cause.h"
#include "util/error_code.h"

namespace tarnwick {

struct CompiledExpression;  // the filter's compiled form (expression compiler)
class CallLocks;            // the locks of the call in progress (storage/file_locks.h)
class TableCall;            // what the call in progress holds and has proven (table/table_call.h)

struct EngineState {
  uint8_t* tablePool = nullptr;      // SlotPool of TableSlot items
  uint8_t* indexPool = nullptr;      // SlotPool of IndexSlot items
  uint8_t* pagePool = nullptr;       // SlotPool of PageBuffer items
  uint8_t* workAreaStart = nullptr;  // the 3,000-byte expression work area
  uint8_t* workAreaEnd = nullptr;
  int16_t tableChainAnchor = -1;  // newest open table, -1 none
  int16_t currentTable = -1;      // -1 none
  int16_t uniqueCheck = 1;        // a duplicate key in a unique index is an error
  int16_t setUpFlag = 1;          // non-zero while the pools do not exist
  int16_t lastError = 0;          // code of the last failed engine operation
  CompiledExpression* filter = nullptr;
  // What the last error was, when its site told (error_cause.h): the state record's own, null
  // without one.
  ErrorCause* cause = nullptr;
};

// The working copy of the engine's variables during a call: the record's variables, and the
// call in progress. `call` and `locks` are set by whoever runs a call (the dispatcher, or a
// test that drives the engine's functions directly) for exactly its length and are null between
// calls; they are never part of the record kept between calls. Code that works on "the current
// table" reaches the call through them as it reaches the table; the lock, write, journal and
// index-sharing paths take the call as an argument.
struct EngineVariables : EngineState {
  TableCall* call = nullptr;
  CallLocks* locks = nullptr;
};

// The module-level working copy of the engine's variables.
extern EngineVariables engine;

// A cause recorded with another code no longer explains the last error.
inline void ForgetOtherCause(int16_t code) noexcept {
  if (engine.cause != nullptr && engine.cause->code != code) engine.cause->code = 0;
}

// The last error becomes `code`; answers the code.
inline int16_t RecordError(int16_t code) noexcept {
  engine.lastError = code;
  ForgetOtherCause(code);
  return code;
}

// The last error becomes `code`; answers -1, the usual failure result.
inline int16_t Fail(int16_t code) noexcept {
  engine.lastError = code;
  ForgetOtherCause(code);
  return kFailed;
}

}  // namespace tarnwick
