/*
 * Fills a module with the linked-in engine's functions and leaves its handle null, so that
 * UnloadPluginModule has no library to close.
 */
#include "host/plugin_exports.h"
#include "embedding/plugin_loader.h"

namespace tarnwick {

PluginModule InProcessPluginModule() noexcept {
  PluginModule module;
  module.getClassForm = DllGetClassForm;
  module.getInterface = DllGetInterface;
  module.getClassInfo = DllGetClassInfo;
  module.canUnloadNow = DllCanUnloadNow;
  module.getClassObject = DllGetClassObject;
  return module;
}

}  // namespace tarnwick
