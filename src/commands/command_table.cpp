/*
 * Maps a command number to the handler that runs it, the fewest arguments it accepts and the way
 * engine state is treated around it. The entries are written once, in a compact constant list, and
 * a second array indexed by command number is computed from that list at compile time, so a lookup
 * is two array reads with no search and no set-up at run time. The dispatcher asks for the entry
 * first, then restores state, checks the argument count, runs the handler and saves state as the
 * entry says. Handlers with optional arguments count those themselves, since only the minimum is
 * checked for them.
 */
#include "commands/command_table.h"

#include <array>
#include <cstddef>

#include "commands/batch_commands.h"
#include "commands/engine_commands.h"
#include "commands/error_commands.h"
#include "commands/field_commands.h"
#include "commands/filter_commands.h"
#include "commands/index_commands.h"
#include "commands/memo_commands.h"
#include "commands/record_commands.h"
#include "commands/record_text_commands.h"
#include "commands/table_commands.h"
#include "commands/text_commands.h"

namespace tarnwick {

namespace {

using enum StateUse;

// A number outside the table answers the banner.
// Commands 0, 23 and 42 answer fixed texts: they need no engine and no argument (a call with
// no arguments at all reads as command 0).
constexpr CommandEntry kCommands[] = {
    {0, "CmdVersion", CmdVersion, 0, kNone},
    {1, "CmdStartEngine", CmdStartEngine, 1, kSaveOnly},
    {2, "CmdStopEngine", CmdStopEngine, 1, kRestoreOnly},
    {3, "CmdOpenTable", CmdOpenTable, 2, kRestoreAndSave},
    {4, "CmdCloseTable", CmdCloseTable, 2, kRestoreAndSave},
    {5, "CmdSelectTable", CmdSelectTable, 2, kRestoreAndSave},
    {6, "CmdCloseAllTables", CmdCloseAllTables, 1, kRestoreAndSave},
    {7, "CmdOpenIndex", CmdOpenIndex, 2, kRestoreAndSave},
    {8, "CmdCloseIndex", CmdCloseIndex, 2, kRestoreAndSave},
    {9, "CmdSelectIndex", CmdSelectIndex, 2, kRestoreAndSave},
    {10, "CmdGoRecord", CmdGoRecord, 2, kRestoreAndSave},
    {11, "CmdGoTop", CmdGoTop, 1, kRestoreAndSave},
    {12, "CmdGoBottom", CmdGoBottom, 1, kRestoreAndSave},
    {13, "CmdSeek", CmdSeek, 2, kRestoreAndSave},
    {14, "CmdSkip", CmdSkip, 2, kRestoreAndSave},
    {15, "CmdDeleteRange", CmdDeleteRange, 3, kRestoreAndSave},
    {16, "CmdRecallRange", CmdRecallRange, 3, kRestoreAndSave},
    {17, "CmdRemoveRange", CmdRemoveRange, 3, kRestoreAndSave},
    {18, "CmdPack", CmdPack, 1, kRestoreAndSave},
    {19, "CmdRecordCount", CmdRecordCount, 1, kRestoreAndSave},
    {20, "CmdIsDeleted", CmdIsDeleted, 2, kRestoreAndSave},
    {21, "CmdCurrentRecord", CmdCurrentRecord, 1, kRestoreAndSave},
    {22, "CmdSumField", CmdSumField, 2, kRestoreAndSave},
    {23, "CmdFixedAnswer", CmdFixedAnswer, 0, kNone},
    {24, "CmdReadMemo", CmdReadMemo, 2, kRestoreAndSave},
    {25, "CmdWriteMemo", CmdWriteMemo, 3, kRestoreAndSave},
    {26, "CmdFieldByName", CmdFieldByName, 2, kRestoreAndSave},
    {27, "CmdFieldByNumber", CmdFieldByNumber, 2, kRestoreAndSave},
    {28, "CmdGetRecord", CmdGetRecord, 2, kRestoreAndSave},
    {29, "CmdGetStructure", CmdGetStructure, 1, kRestoreAndSave},
    {30, "CmdPutRecord", CmdPutRecord, 3, kRestoreAndSave},
    {31, "CmdCreateIndex", CmdCreateIndex, 5, kRestoreAndSave},
    {32, "CmdReindex", CmdReindex, 2, kRestoreAndSave},
    {33, "CmdCreateTable", CmdCreateTable, 5, kRestoreAndSave},
    {34, "CmdVerifyIndex", CmdVerifyIndex, 2, kRestoreAndSave},
    {35, "CmdSetFilter", CmdSetFilter, 2, kRestoreAndSave},
    {36, "CmdCurrentTable", CmdCurrentTable, 1, kRestoreAndSave},
    {38, "CmdEncryptText", CmdEncryptText, 3, kRestoreAndSave},
    {39, "CmdDecryptText", CmdDecryptText, 3, kRestoreAndSave},
    {40, "CmdSearchMemo", CmdSearchMemo, 3, kRestoreAndSave},
    {41, "CmdConvertLineEnds", CmdConvertLineEnds, 2, kRestoreAndSave},
    {42, "CmdPlatform", CmdPlatform, 0, kNone},
    {43, "CmdProbeTable", CmdProbeTable, 2, kRestoreAndSave},
    {44, "CmdIndexExpression", CmdIndexExpression, 2, kRestoreAndSave},
    {45, "CmdBuildKey", CmdBuildKey, 2, kRestoreAndSave},
    {46, "CmdIndexFields", CmdIndexFields, 3, kRestoreAndSave},
    {48, "CmdTranslateText", CmdTranslateText, 3, kRestoreAndSave},
    {49, "CmdUpperText", CmdUpperText, 2, kRestoreAndSave},
    {50, "CmdLowerText", CmdLowerText, 2, kRestoreAndSave},
    {51, "CmdOpenTableReadOnly", CmdOpenTableReadOnly, 2, kRestoreAndSave},
    {52, "CmdOpenIndexReadOnly", CmdOpenIndexReadOnly, 2, kRestoreAndSave},
    {201, "CmdGetHostGlobal", CmdGetHostGlobal, 2, kNone},
    {202, "CmdSetHostGlobal", CmdSetHostGlobal, 3, kNone},
    {1000, "CmdAppendRecords", CmdAppendRecords, 3, kRestoreAndSave},
    {1001, "CmdReadRecords", CmdReadRecords, 2, kRestoreAndSave},
    {1002, "CmdCompactMemo", CmdCompactMemo, 1, kRestoreAndSave},
    // Reads what the call before it left; restoring would clear it.
    {1003, "CmdErrorText", CmdErrorText, 1, kNone},
};

// The classic numbers run to 202; the engine's own commands from 1000 on.
constexpr int kHighestCommand = 1099;

// Inverts the list: slot n receives the position in kCommands of the entry numbered n. Number 38,
// for instance, sits at position 37 because 37 has no entry. Positions are stored in an int8_t, so
// the list may hold at most 128 entries; position 128 would turn into -128 and read as absent.
constexpr std::array<int8_t, kHighestCommand + 1> BuildLookup() {
  std::array<int8_t, kHighestCommand + 1> lookup{};
  // Zero cannot mark a gap, because position 0 is a real entry, that of command 0.
  for (auto& slot : lookup)
    slot = -1;
  // If two entries share a number, the later one silently replaces the earlier.
  for (size_t i = 0; i < std::size(kCommands); ++i) {
    lookup[static_cast<size_t>(kCommands[i].number)] = static_cast<int8_t>(i);
  }
  return lookup;
}

// Being constexpr forces the evaluation at compile time, where an entry number below 0 or above
// kHighestCommand indexes outside the array and stops the build.
constexpr auto kLookup = BuildLookup();

}  // namespace

// The entry returned lies in the constant table, so it stays valid for the whole run and is not
// the caller's to free.
const CommandEntry* FindCommand(int16_t number) noexcept {
  // This test must precede the array read: the dispatcher keeps only the low 16 bits of what the
  // script passed, so 65535 arrives here as -1.
  if (number < 0 || number > kHighestCommand) return nullptr;
  int8_t i = kLookup[static_cast<size_t>(number)];
  // Gaps inside the range end here: 47 finds -1 and gives nullptr, while 1001 finds 54 and gives
  // the entry of CmdReadRecords.
  return i < 0 ? nullptr : &kCommands[i];
}

}  // namespace tarnwick
