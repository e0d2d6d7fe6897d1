#include "commands/command_table.h"

#include <array>
#include <cstddef>

#include "commands/engine_commands.h"
#include "commands/text_commands.h"

namespace tarnwick {

namespace {

using enum StateUse;

// Commands of later families join this table as they are built; until then their numbers
// answer the banner like any number outside the table.
constexpr CommandEntry kCommands[] = {
    {1, "CmdStartEngine", CmdStartEngine, 1, kSaveOnly},
    {2, "CmdStopEngine", CmdStopEngine, 1, kRestoreOnly},
    {41, "CmdConvertLineEnds", CmdConvertLineEnds, 2, kRestoreAndSave},
    {48, "CmdTranslateText", CmdTranslateText, 3, kRestoreAndSave},
    {49, "CmdUpperText", CmdUpperText, 2, kRestoreAndSave},
    {50, "CmdLowerText", CmdLowerText, 2, kRestoreAndSave},
    {201, "CmdGetHostGlobal", CmdGetHostGlobal, 2, kNone},
    {202, "CmdSetHostGlobal", CmdSetHostGlobal, 3, kNone},
};

constexpr int kHighestCommand = 202;

constexpr std::array<int8_t, kHighestCommand + 1> BuildLookup() {
  std::array<int8_t, kHighestCommand + 1> lookup{};
  for (auto& slot : lookup)
    slot = -1;
  for (size_t i = 0; i < std::size(kCommands); ++i) {
    lookup[static_cast<size_t>(kCommands[i].number)] = static_cast<int8_t>(i);
  }
  return lookup;
}

constexpr auto kLookup = BuildLookup();

}  // namespace

const CommandEntry* FindCommand(int16_t number) noexcept {
  if (number < 0 || number > kHighestCommand) return nullptr;
  int8_t i = kLookup[static_cast<size_t>(number)];
  return i < 0 ? nullptr : &kCommands[i];
}

}  // namespace tarnwick
