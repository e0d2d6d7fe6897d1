#include "embedding/plugin_loader.h"

#include <map>
#include <mutex>

#include "platform/platform_library.h"

namespace tarnwick {

namespace {

// Hosts using each loaded library. The platform answers the same handle for every load of one
// library, so the handle identifies it.
std::mutex usersMutex;
std::map<void*, int>& Users() {
  static std::map<void*, int> users;
  return users;
}

template <typename Function>
bool LookUp(void* handle, const char* name, Function* function, std::string* missing) {
  void* symbol = platform::LibraryFunction(handle, name);
  if (symbol == nullptr) {
    if (!missing->empty()) missing->append(", ");
    missing->append(name);
    return false;
  }
  *function = reinterpret_cast<Function>(symbol);
  return true;
}

}  // namespace

bool LoadPluginModule(const std::string& path, PluginModule* module, std::string* error) {
  *module = PluginModule();
  std::string reason;
  void* handle = platform::OpenLibrary(path, &reason);
  if (handle == nullptr) {
    *error = "cannot load the engine plug-in '" + path + "': " + reason;
    return false;
  }
  PluginModule loaded;
  std::string missing;
  bool complete = LookUp(handle, TW_EXPORT_GET_CLASS_FORM, &loaded.getClassForm, &missing);
  complete &= LookUp(handle, TW_EXPORT_GET_INTERFACE, &loaded.getInterface, &missing);
  complete &= LookUp(handle, TW_EXPORT_GET_CLASS_INFO, &loaded.getClassInfo, &missing);
  complete &= LookUp(handle, TW_EXPORT_CAN_UNLOAD_NOW, &loaded.canUnloadNow, &missing);
  complete &= LookUp(handle, TW_EXPORT_GET_CLASS_OBJECT, &loaded.getClassObject, &missing);
  if (!complete) {
    platform::CloseLibrary(handle);
    *error = "'" + path + "' is not an engine plug-in (missing " + missing + ")";
    return false;
  }
  loaded.handle = handle;
  loaded.path = path;
  {
    std::lock_guard<std::mutex> lock(usersMutex);
    ++Users()[handle];
  }
  *module = std::move(loaded);
  return true;
}

void UnloadPluginModule(PluginModule* module) noexcept {
  void* handle = module->handle;
  if (handle != nullptr) {
    std::lock_guard<std::mutex> lock(usersMutex);
    auto it = Users().find(handle);
    bool last = it == Users().end() || --it->second <= 0;
    if (last && it != Users().end()) Users().erase(it);
    // The last host's release is the one that unloads; it checks first that nothing of the
    // library is still alive.
    if (!last || module->canUnloadNow() == TW_OK) platform::CloseLibrary(handle);
  }
  *module = PluginModule();
}

}  // namespace tarnwick
