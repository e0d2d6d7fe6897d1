// The record filter: one compiled expression kept in the engine state, in force for every
// table until the next CmdSetFilter or the engine's stop. Only CmdSkip (through FilteredSkip)
// and CmdSetFilter apply it; every other command ignores it.
#pragma once

#include "commands/engine_call.h"

#include <cstdint>

namespace tarnwick {

// 35: argument 2 is the filter expression, or a blank text to clear it. Compiles it, moves to
// the first record that passes and answers the navigation code.
void CmdSetFilter(EngineCall& call) noexcept;

// 1 when the current record of the filter's table passes (the filter gives a logical true),
// 0 when it does not, -1 with the last error set when the filter cannot be evaluated on it.
// Without a filter every record passes.
int16_t RecordPassesFilter() noexcept;

// Skip(n) that counts only records passing the filter: the navigation code of the last move
// (0, 1, 3), or -1 with the last error set, an evaluation failure included (the skip stops on
// the record it could not judge).
int16_t FilteredSkip(int32_t n) noexcept;

// Frees the filter and leaves none in force (the engine's stop and a second start).
void ReleaseFilter() noexcept;

}  // namespace tarnwick
