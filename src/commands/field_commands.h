// Field values, the table's structure, and the cipher on a text (commands 26, 27, 29, 38, 39).
#pragma once

#include "commands/engine_call.h"

namespace tarnwick {

void CmdFieldByName(EngineCall& call) noexcept;    // 26
void CmdFieldByNumber(EngineCall& call) noexcept;  // 27
void CmdGetStructure(EngineCall& call) noexcept;   // 29
void CmdEncryptText(EngineCall& call) noexcept;    // 38
void CmdDecryptText(EngineCall& call) noexcept;    // 39

}  // namespace tarnwick
