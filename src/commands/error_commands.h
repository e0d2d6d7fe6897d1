// Telling what went wrong (command 1003).
#pragma once

#include "commands/engine_call.h"

namespace tarnwick {

// 1003: the one line that says what the last failing call's status means (storage/error_cause.h):
// "-120: cannot open table file "PEOPLE.DBF": No such file or directory" when the engine knows
// the cause, else the code and its general meaning; "" when the status is no error. The status
// is gDBErrorFlag, or argument 2 when given. Works with or without a started engine and leaves
// gDBErrorFlag and the recorded cause as they are, so it can be asked again.
void CmdErrorText(EngineCall& call) noexcept;

}  // namespace tarnwick
