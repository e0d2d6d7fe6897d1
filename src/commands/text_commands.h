// Commands that need no open table: line ends, translation and case of texts, host globals.
#pragma once

#include "commands/engine_call.h"

namespace tarnwick {

void CmdConvertLineEnds(EngineCall& call) noexcept;  // 41
void CmdTranslateText(EngineCall& call) noexcept;    // 48
void CmdUpperText(EngineCall& call) noexcept;        // 49
void CmdLowerText(EngineCall& call) noexcept;        // 50
void CmdGetHostGlobal(EngineCall& call) noexcept;    // 201
void CmdSetHostGlobal(EngineCall& call) noexcept;    // 202

}  // namespace tarnwick
