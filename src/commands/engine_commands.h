// Starting and stopping the engine (commands 1 and 2).
#pragma once

namespace tarnwick {

void CmdStartEngine() noexcept;
void CmdStopEngine() noexcept;

}  // namespace tarnwick
