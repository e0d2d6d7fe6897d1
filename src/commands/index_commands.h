// Opening, creating, closing, selecting, rebuilding and verifying indexes, key search, and the
// texts derived from an index's key expression (commands 7, 8, 9, 13, 31, 32, 34, 44, 45, 46, 52).
// Index numbers seen by scripts are the engine's index numbers plus 1.
#pragma once

#include "commands/engine_call.h"

namespace tarnwick {

void CmdOpenIndex(EngineCall& call) noexcept;          // 7
void CmdCloseIndex(EngineCall& call) noexcept;         // 8
void CmdSelectIndex(EngineCall& call) noexcept;        // 9
void CmdSeek(EngineCall& call) noexcept;               // 13
void CmdCreateIndex(EngineCall& call) noexcept;        // 31
void CmdReindex(EngineCall& call) noexcept;            // 32
void CmdVerifyIndex(EngineCall& call) noexcept;        // 34
void CmdIndexExpression(EngineCall& call) noexcept;    // 44
void CmdBuildKey(EngineCall& call) noexcept;           // 45
void CmdIndexFields(EngineCall& call) noexcept;        // 46
void CmdOpenIndexReadOnly(EngineCall& call) noexcept;  // 52

}  // namespace tarnwick
