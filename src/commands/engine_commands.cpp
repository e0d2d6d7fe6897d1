#include "commands/engine_commands.h"

#include "commands/arguments.h"
#include "commands/filter_commands.h"
#include "commands/host_access.h"
#include "commands/result.h"
#include "index/record_hooks.h"
#include "storage/engine_variables.h"
#include "storage/slot_pool.h"
#include "table/table_lifecycle.h"

namespace tarnwick {

namespace {

constexpr const char kPassTestGlobal[] = "gDBPassTest";
constexpr const char kPlatformTag[] = "TWWIN";
// Command 23 is kept for old scripts: it answers this text and leaves gDBErrorFlag alone.
constexpr const char kFixedAnswer[] = "-570";
constexpr const char* kCollationGlobals[] = {"gDBWorldSort", "gDBSortOrder", "gDBWorldCase",
                                             "gDBWorldUpper", "gDBWorldLower"};

}  // namespace

void CmdStartEngine(EngineCall& call) noexcept {
  // The state of this host's engine, when it runs already. Several hosts may share the
  // process; a host whose gDBGlobalPtr1030 names no live record starts from a fresh state
  // rather than from whatever another host's last command left in the module variables.
  bool running = Host().restoreState();
  if (!running) static_cast<EngineState&>(engine) = EngineState{};
  engine.lastError = kSuccess;  // a restored state still holds its last command's error
  ClearCause();
  if (!Host().createStateRecord(running)) {
    DirectError(call, kNoMemory);
    return;
  }
  for (const char* name : kCollationGlobals)
    WriteGlobal(name, "");
  char marks[kReadOnlyTableSize];
  for (char& mark : marks)
    mark = '0';
  WriteGlobal(kReadOnlyTableGlobal, marks, kReadOnlyTableSize);
  // The table engine keeps indexes up through the index engine's steps.
  RegisterIndexHooks(IndexLayerHooks());
  int16_t v = SetUpPools();
  // A second start drops the filter in force (it would otherwise be lost, not freed).
  ReleaseFilter();
  FinishCommand(call, v);
}

void CmdStopEngine(EngineCall& call) noexcept {
  HostText passes;
  ReadGlobal(kPassTestGlobal, &passes);
  int16_t count = static_cast<int16_t>(static_cast<uint16_t>(ParseLong(passes.data())));
  count = static_cast<int16_t>(static_cast<uint16_t>(count) + 1u);
  char text[kNumberTextSize];
  NumberToText(count, text);
  WriteGlobal(kPassTestGlobal, text);

  int16_t v = CloseAllTables();
  ReleaseFilter();
  ReleasePools();
  Host().destroyStateRecord();
  WriteGlobal(kEnginePointerGlobal, "");
  WriteGlobal(kReadOnlyTableGlobal, "");
  engine.setUpFlag = 1;
  FinishCommand(call, v);
}

void CmdVersion(EngineCall& call) noexcept {
  SetResultText(call, kVersionText);
  SetStatus(kSuccess);
}

void CmdPlatform(EngineCall& call) noexcept {
  SetResultText(call, kPlatformTag);
  SetStatus(kSuccess);
}

void CmdFixedAnswer(EngineCall& call) noexcept {
  SetResultText(call, kFixedAnswer);
}

}  // namespace tarnwick
