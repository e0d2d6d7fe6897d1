// The current record as one text or as one host global per field, and whole records written
// back from a text or from host globals (commands 28 and 30).
#pragma once

#include "commands/engine_call.h"

namespace tarnwick {

void CmdGetRecord(EngineCall& call) noexcept;  // 28
void CmdPutRecord(EngineCall& call) noexcept;  // 30

}  // namespace tarnwick
