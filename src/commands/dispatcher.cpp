#include <cstring>

#include "commands/arguments.h"
#include "commands/collation_globals.h"
#include "commands/command_context.h"
#include "commands/command_table.h"
#include "commands/engine_call.h"
#include "commands/host_access.h"
#include "commands/result.h"
#include "storage/block.h"
#include "storage/engine_variables.h"
#include "storage/file_layer.h"
#include "table/table_call.h"
#include "util/collation.h"

namespace tarnwick {

namespace {

constexpr const char kBanner[] = "Tarnwick database engine 2.0.5P-WIN/DIR5";

// The command number: the first 255 characters of argument 1 read as a decimal number, of
// which the low 16 bits count (65537 dispatches as 1).
int16_t CommandNumber(EngineCall& call) {
  const char* argument = ArgumentText(call, 1);
  // The usual argument is short enough to be read where it lies.
  if (strnlen(argument, 256) <= 255)
    return static_cast<int16_t>(static_cast<uint16_t>(ParseLong(argument)));
  char text[256];
  std::memcpy(text, argument, 255);
  text[255] = 0;
  return static_cast<int16_t>(static_cast<uint16_t>(ParseLong(text)));
}

}  // namespace

void ReleaseResult(CommandContext* context) noexcept {
  if (context->result != context->resultArea) FreeBlock(context->result);
  context->result = nullptr;
  context->resultLength = 0;
  context->resultCapacity = 0;
}

namespace {

void RunCommand(EngineCall& call) {
  const CommandEntry* entry = FindCommand(CommandNumber(call));
  if (entry == nullptr) {
    SetResultText(call, kBanner);
    return;
  }
  bool restore =
      entry->state == StateUse::kRestoreAndSave || entry->state == StateUse::kRestoreOnly;
  bool save = entry->state == StateUse::kRestoreAndSave || entry->state == StateUse::kSaveOnly;
  // The engine never follows an address it did not create: without a live state record the
  // command answers -240 and touches nothing.
  if (restore && !Host().restoreState()) {
    DirectError(call, kNoCurrentTable);
    return;
  }
  // Every command starts with no error of its own; a failure records one.
  if (restore) {
    engine.lastError = kSuccess;
    ClearCause();
  }
  if (call.io.argCount < entry->minArguments) {
    DirectError(call, kTooFewArguments);
  } else if (entry->state == StateUse::kNone) {
    entry->handler(call);
  } else {
    // The call is the engine's for the handler's length: no lock outlives it (a script idle
    // between calls holds up no one), and no index page is kept without its lock.
    CallScope scope(call);
    entry->handler(call);
  }
  if (save) Host().saveState();
}

}  // namespace

void DispatchCommand(CommandContext* context) noexcept {
  EngineCall call(*context);
  // A script cannot run while a command does, so the collation globals hold still until the
  // command ends (or the engine writes a global itself).
  HoldCollation(HostCollationSource());
  // Scripts see how each file the command opens was opened, in gDBROFileTable.
  SetFileOpenedObserver(Host().fileOpened);
  RunCommand(call);
  ReleaseCollation();
}

}  // namespace tarnwick
