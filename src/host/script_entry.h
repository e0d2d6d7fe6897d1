// The scripting interface of one plug-in instance: Invoke runs the instance methods
// ("new", "forget", "getv", "setv") and the global handler Tarnwick(command, args...).
#pragma once

#include <cstdint>

#include "commands/command_context.h"
#include "commands/engine_commands.h"
#include "host/host_globals.h"
#include "host/host_services.h"

namespace tarnwick {

// Method selectors, in the order of the message table.
enum MethodSelector : int32_t {
  kSelectorNew = 0,
  kSelectorForget = 1,
  kSelectorGetValue = 2,
  kSelectorSetValue = 3,
  kSelectorTarnwick = 4,
};

// Instance data of the plug-in object.
struct ScriptInstance {
  HostServices* services = nullptr;  // value and player services of the host
  HostValue storedValue = nullptr;   // the object's value for getv/setv; none when null
  bool callInterfaceHeld = false;
  // The symbols of the engine's fixed globals in this instance's host, looked up on first use
  // (host_globals.cpp).
  HostSymbol engineSymbols[kEngineGlobalCount] = {};
  bool engineSymbolKnown[kEngineGlobalCount] = {};
  // The engine record that gDBGlobalPtr1030 was last seen to name in this instance's host, and
  // the host's globals version at the end of the call that saw it (engine_state.cpp). Null when
  // unknown: before the first read, after a read that named no record, and from the moment the
  // engine writes the global itself.
  void* knownEngineRecord = nullptr;
  uint32_t knownGlobalsVersion = 0;
};

// The host's call record. For instance methods args[0] is the object itself ("me").
struct CallRecord {
  int32_t selector = 0;
  HostValue result = nullptr;  // set by Invoke for getv and Tarnwick; the caller owns it
  int32_t argCount = 0;
  HostValue* args = nullptr;
};

// 0, or the host's failure code when the call interface cannot be obtained.
int32_t Invoke(ScriptInstance* instance, CallRecord* call) noexcept;

// Releases what the instance still holds (its stored value); the host calls it when the
// object goes away.
void DestroyInstance(ScriptInstance* instance) noexcept;

// The instance of the call that is running; host globals are reached through it.
ScriptInstance* CurrentScriptObject() noexcept;
void SetCurrentScriptObject(ScriptInstance* instance) noexcept;

}  // namespace tarnwick
