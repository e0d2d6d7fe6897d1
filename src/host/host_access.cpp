// The host layer's side of what the commands need of their host (commands/host_access.h).
#include "host/host_access.h"

#include "host/engine_state.h"
#include "host/host_globals.h"
#include "host/read_only_marks.h"

namespace tarnwick {

namespace {

// The entries are positional, so their order must follow the members of HostAccess. The counter
// goes in by address, so a reader sees each later write.
const HostAccess kHostAccess = {
    [](const char* name, HostText* text) noexcept { ReadHostGlobal(name, text); },
    [](EngineGlobal global, HostText* text) noexcept { ReadHostGlobal(global, text); },
    ReadHostGlobalBytes,
    [](const char* name) noexcept { return HostGlobalLength(name); },
    [](EngineGlobal global) noexcept { return HostGlobalLength(global); },
    [](const char* name, const char* text, int32_t length) noexcept {
      // Passing the length selects the overload that doesn't measure with strlen.
      WriteHostGlobal(name, text, length);
    },
    [](EngineGlobal global, const char* text, int32_t length) noexcept {
      // This overload reuses the symbol cached in the script instance after the first successful
      // lookup.
      WriteHostGlobal(global, text, length);
    },
    &hostGlobalWrites,
    RestoreEngineState,
    SaveEngineState,
    CreateEngineRecord,
    DestroyEngineRecord,
    MirrorReadOnlyMark,
};

}  // namespace

// The table has static storage, so the reference outlives the call.
const HostAccess& HostLayerAccess() noexcept {
  return kHostAccess;
}

}  // namespace tarnwick
