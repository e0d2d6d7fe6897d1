// Keeping the engine's working variables (storage/engine_variables.h) between script calls:
// they live in one heap record, the EngineState, whose address is kept as text in the host
// global gDBGlobalPtr1030; the dispatcher restores them before a command and saves them after
// it. During a command the engine's code uses the module-level copy `engine` directly.
#pragma once

#include <cstdint>

#include "commands/host_access.h"
#include "storage/engine_variables.h"

namespace tarnwick {

// Restores `engine` from the record named by gDBGlobalPtr1030. False, and nothing touched,
// when the global names no live record that this engine created. When the host keeps a globals
// version and no global changed since the end of the call that last read it, the global still
// names what it named then, and it is not read again.
bool RestoreEngineState() noexcept;
// Ends a call of the current script object: what is known of gDBGlobalPtr1030 holds as of the
// host's globals version now, after every write of the call.
void SettleEngineState() noexcept;
// Copies `engine` into the record last created or restored.
void SaveEngineState() noexcept;

// Creates a new record, writes its address into gDBGlobalPtr1030 and makes it the record that
// SaveEngineState writes; with `replaceActive` the record last created or restored is freed
// (a second start abandons the earlier record). False, and nothing changed, when no memory.
bool CreateEngineRecord(bool replaceActive) noexcept;
// Frees the record last created or restored; gDBGlobalPtr1030 is left to the caller.
void DestroyEngineRecord() noexcept;

// The global holding the record's address: kEnginePointerGlobal (commands/host_access.h).

}  // namespace tarnwick
