#include <cstring>

#include "commands/arguments.h"
#include "commands/collation_globals.h"
#include "commands/command_context.h"
#include "commands/command_table.h"
#include "commands/result.h"
#include "host/engine_state.h"
#include "host/read_only_marks.h"
#include "storage/block.h"
#include "storage/file_layer.h"
#include "storage/file_locks.h"
#include "table/table_locks.h"
#include "util/collation.h"

namespace tarnwick {

namespace {

CommandContext* currentContext = nullptr;

constexpr const char kBanner[] = "Tarnwick database engine 2.0.5P-WIN/DIR5";

// The command number: the first 255 characters of argument 1 read as a decimal number, of
// which the low 16 bits count (65537 dispatches as 1).
int16_t CommandNumber() {
  const char* argument = ArgumentText(1);
  // The usual argument is short enough to be read where it lies.
  if (strnlen(argument, 256) <= 255)
    return static_cast<int16_t>(static_cast<uint16_t>(ParseLong(argument)));
  char text[256];
  std::memcpy(text, argument, 255);
  text[255] = 0;
  return static_cast<int16_t>(static_cast<uint16_t>(ParseLong(text)));
}

}  // namespace

CommandContext* CurrentContext() noexcept {
  return currentContext;
}

void ReleaseResult(CommandContext* context) noexcept {
  if (context->result != context->resultArea) FreeBlock(context->result);
  context->result = nullptr;
  context->resultLength = 0;
  context->resultCapacity = 0;
}

namespace {

void RunCommand(CommandContext* context) {
  const CommandEntry* entry = FindCommand(CommandNumber());
  if (entry == nullptr) {
    SetResultText(kBanner);
    return;
  }
  bool restore =
      entry->state == StateUse::kRestoreAndSave || entry->state == StateUse::kRestoreOnly;
  bool save = entry->state == StateUse::kRestoreAndSave || entry->state == StateUse::kSaveOnly;
  // The engine never follows an address it did not create: without a live state record the
  // command answers -240 and touches nothing.
  if (restore && !RestoreEngineState()) {
    DirectError(kNoCurrentTable);
    return;
  }
  // Every command starts with no error of its own; a failure records one.
  if (restore) engine.lastError = kSuccess;
  if (context->argCount < entry->minArguments) {
    DirectError(kTooFewArguments);
  } else {
    entry->handler();
  }
  // No lock outlives the call that took it (a script idle between calls holds up no one), and
  // no index page is kept without its lock.
  if (restore) EndTableCall();
  if (save) SaveEngineState();
}

}  // namespace

void DispatchCommand(CommandContext* context) noexcept {
  currentContext = context;
  // A script cannot run while a command does, so the collation globals hold still until the
  // command ends (or the engine writes a global itself).
  HoldCollation(HostCollationSource());
  // Scripts see how each file the command opens was opened, in gDBROFileTable.
  SetFileOpenedObserver(MirrorReadOnlyMark);
  RunCommand(context);
  ReleaseCallLocks();
  ReleaseCollation();
}

}  // namespace tarnwick
