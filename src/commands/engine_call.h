// One call of the Tarnwick handler as the engine sees it: the dispatcher makes an EngineCall
// for every call and hands it to the command's handler, which passes it (or its table part)
// down to everything that locks, writes or proves. It owns, for the call's length and no longer:
//
//   io           the argument texts and the result text (the host's entry fills and reads them)
//   TableCall    the locks held, the indexes whose rebuild was tried, the record proven under
//                its lock, the journal of a pack or removal (table/table_call.h)
//
// End() (run by the dispatcher once the handler returns, and by the destructor in any case)
// gives every lock back and drops what the call proved. What the engine keeps between calls is
// the engine-state record alone (host/engine_state.h), restored before and saved after.
#pragma once

#include <cstdint>

#include "commands/command_context.h"
#include "table/table_call.h"

namespace tarnwick {

class EngineCall : public TableCall {
 public:
  explicit EngineCall(CommandContext& context) noexcept : io(context) {}

  CommandContext& io;
};

}  // namespace tarnwick
