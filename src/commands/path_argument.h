// The file path of the commands that open a table or an index: the name (argument 2), or with
// exactly three arguments the folder (argument 3, which ends with its own separator) written
// directly before the name.
#pragma once

#include "commands/engine_call.h"

namespace tarnwick {

// Composes the path into `path` (room for kMaxNameLength + 1 bytes). False after answering the
// call: -962 for a folder of two characters or fewer, -120 for a path longer than a name can
// be.
bool PathArgument(EngineCall& call, char* path) noexcept;

}  // namespace tarnwick
