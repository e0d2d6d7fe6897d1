#include "host/plugin_lock.h"

#include <new>

namespace tarnwick {

std::recursive_mutex& PluginLock() noexcept {
  // Never destroyed: a host may release the plug-in's objects late in the process's exit.
  alignas(std::recursive_mutex) static unsigned char storage[sizeof(std::recursive_mutex)];
  static auto* lock = new (storage) std::recursive_mutex;
  return *lock;
}

}  // namespace tarnwick
