// Starting and stopping the engine (commands 1 and 2), and the answers that need no engine:
// the version text (0), the platform tag (42) and the fixed answer of command 23.
#pragma once

#include "commands/engine_call.h"

namespace tarnwick {

// The engine's version text, answered by command 0 and by a call without arguments.
inline constexpr const char kVersionText[] = "2.0.5P-WIN/DIR5";

void CmdStartEngine(EngineCall& call) noexcept;
void CmdStopEngine(EngineCall& call) noexcept;
void CmdVersion(EngineCall& call) noexcept;
void CmdPlatform(EngineCall& call) noexcept;
void CmdFixedAnswer(EngineCall& call) noexcept;

}  // namespace tarnwick
