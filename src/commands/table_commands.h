// Opening, creating, probing, selecting and closing tables (commands 3, 4, 5, 6, 33, 36, 43, 51).
#pragma once

#include "commands/engine_call.h"

namespace tarnwick {

void CmdOpenTable(EngineCall& call) noexcept;          // 3
void CmdCloseTable(EngineCall& call) noexcept;         // 4
void CmdSelectTable(EngineCall& call) noexcept;        // 5
void CmdCloseAllTables(EngineCall& call) noexcept;     // 6
void CmdCreateTable(EngineCall& call) noexcept;        // 33
void CmdCurrentTable(EngineCall& call) noexcept;       // 36
void CmdProbeTable(EngineCall& call) noexcept;         // 43
void CmdOpenTableReadOnly(EngineCall& call) noexcept;  // 51

}  // namespace tarnwick
