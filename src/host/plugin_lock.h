// The plug-in's one lock. Every entry into the plug-in (its exported functions, the operations
// of its interface objects, and the creation and destruction of its instances) holds it for its
// whole run, so that hosts on any number of threads reach the engine one call at a time: the
// engine keeps its working state in module-level variables during a call. It is recursive,
// because a call may come back in on the same thread (a host callback that releases one of the
// plug-in's objects, or that calls the engine).
#pragma once

#include <mutex>

namespace tarnwick {

std::recursive_mutex& PluginLock() noexcept;

// Holds the plug-in's lock for the scope it is made in.
class PluginEntry {
 public:
  PluginEntry() noexcept : hold_(PluginLock()) {}

 private:
  std::lock_guard<std::recursive_mutex> hold_;
};

}  // namespace tarnwick
