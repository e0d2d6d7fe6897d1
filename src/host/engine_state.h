// The engine's working variables. Between two script calls they live in one heap record, the
// EngineState, whose address is kept as text in the host global gDBGlobalPtr1030; the
// dispatcher restores them before a command and saves them after it. During a command the
// engine's code uses the module-level copy `engine` directly.
#pragma once

#include <cstdint>

#include "util/error_code.h"

namespace tarnwick {

struct CompiledExpression;  // the filter's compiled form (expression compiler)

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
};

// The module-level working copy of the engine's variables.
extern EngineState engine;

// The last error becomes `code`; answers the code.
inline int16_t RecordError(int16_t code) noexcept {
  engine.lastError = code;
  return code;
}

// The last error becomes `code`; answers -1, the usual failure result.
inline int16_t Fail(int16_t code) noexcept {
  engine.lastError = code;
  return kFailed;
}

// Restores `engine` from the record named by gDBGlobalPtr1030. False, and nothing touched,
// when the global names no live record that this engine created.
bool RestoreEngineState() noexcept;
// Copies `engine` into the record last created or restored.
void SaveEngineState() noexcept;

// Creates a new record, writes its address into gDBGlobalPtr1030 and makes it the record that
// SaveEngineState writes; with `replaceActive` the record last created or restored is freed
// (a second start abandons the earlier record). False, and nothing changed, when no memory.
bool CreateEngineRecord(bool replaceActive) noexcept;
// Frees the record last created or restored; gDBGlobalPtr1030 is left to the caller.
void DestroyEngineRecord() noexcept;

// Name of the global holding the record's address.
inline constexpr const char kEnginePointerGlobal[] = "gDBGlobalPtr1030";

}  // namespace tarnwick
