// The command numbers of the Tarnwick handler: which handler runs, its minimum argument count
// (the command number included) and how the engine state is brought back and kept around it.
#pragma once

#include <cstdint>

namespace tarnwick {

class EngineCall;
using CommandHandler = void (*)(EngineCall& call);

enum class StateUse : uint8_t {
  kRestoreAndSave,  // every ordinary command
  kSaveOnly,        // the start command creates the state
  kRestoreOnly,     // the stop command destroys it
  kNone,            // the host-global commands work with or without a started engine
};

struct CommandEntry {
  int16_t number;
  const char* name;
  CommandHandler handler;
  int16_t minArguments;
  StateUse state;
};

// The entry of a command number, or nullptr for a number outside the table.
const CommandEntry* FindCommand(int16_t number) noexcept;

}  // namespace tarnwick
