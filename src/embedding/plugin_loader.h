// Loading the engine's plug-in library, and the five entry points a host uses. Where the
// library is looked for is in plugin_search.h.
#pragma once

#include <string>

#include "embedding/plugin_search.h"
#include "tarnwick/plugin_kit.h"

namespace tarnwick {

struct PluginModule {
  TwGetClassFormFn getClassForm = nullptr;
  TwGetInterfaceFn getInterface = nullptr;
  TwGetClassInfoFn getClassInfo = nullptr;
  TwCanUnloadNowFn canUnloadNow = nullptr;
  TwGetClassObjectFn getClassObject = nullptr;
  void* handle = nullptr;  // the loaded library; null for an engine linked into this program
  std::string path;        // where it was loaded from; empty for a linked-in engine
};

// Loads the library and looks up its entry points. False, with a message naming the path and
// the reason, when it cannot be loaded or lacks an entry point.
bool LoadPluginModule(const std::string& path, PluginModule* module, std::string* error);

// Gives up the module (nothing for a linked-in engine); the entry points become null. Hosts in
// one process that load the same library share it: the library is unloaded when the last of
// them gives it up, and only once it reports that no interface object is alive (otherwise it
// stays loaded, since unloading would take live objects' code with it).
void UnloadPluginModule(PluginModule* module) noexcept;

// The entry points of the engine linked into this program, for hosts that run it in-process
// (the unit tests, the fuzz targets). Defined apart from the loader so that a program using
// only the loader does not carry a copy of the engine.
PluginModule InProcessPluginModule() noexcept;

}  // namespace tarnwick
