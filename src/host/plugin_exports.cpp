// The library's class description and its exported entry points, each of which holds the
// plug-in's lock (host/plugin_lock.h), as do the operations of the objects they hand out. The
// library is linked with a version script (a module definition file on Windows:
// plugin_exports.def) that keeps everything else local, so that the engine inside it never
// binds to (or is bound by) another copy of the engine in the loading program.
#include "host/plugin_exports.h"

#include <cstring>

#include "host/plugin_instance.h"
#include "host/plugin_interfaces.h"
#include "host/plugin_lock.h"

#ifdef _WIN32
#define TW_PLUGIN_EXPORT  // plugin_exports.def names the exports
#else
#define TW_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

namespace tarnwick {
namespace {

struct InterfaceDescription {
  const TwGuid* iid;
  uint32_t version;
  TwResult (*create)(TwObject* outer, void** out) noexcept;
};

// The one class: its identifier, version, instance size and operations, then its interfaces
// in the order the host learns them.
struct ClassDescription {
  const TwGuid* classId;
  uint32_t version;
  uint32_t instanceSize;
  TwCreateInstanceFn create;
  TwDestroyInstanceFn destroy;
  InterfaceDescription interfaces[2];
};

const ClassDescription kClass = {&TW_CLSID_TARNWICK,
                                 1,
                                 kInstanceDataSize,
                                 CreatePluginInstance,
                                 DestroyPluginInstance,
                                 {{&TW_IID_SCRIPTING, 1, CreateScriptingInterface},
                                  {&TW_IID_REGISTRATION, 1, CreateRegistrationInterface}}};

constexpr int kInterfaceCount = sizeof kClass.interfaces / sizeof kClass.interfaces[0];

bool SameGuid(const TwGuid* a, const TwGuid* b) {
  return std::memcmp(a, b, sizeof(TwGuid)) == 0;
}

// The class named by `classId`, or the library's class when none is named; null when the
// identifier names another class.
const ClassDescription* FindClass(const TwGuid* classId) {
  if (classId != nullptr && !SameGuid(classId, kClass.classId)) return nullptr;
  return &kClass;
}

}  // namespace
}  // namespace tarnwick

using tarnwick::ClassDescription;
using tarnwick::FindClass;
using tarnwick::kInterfaceCount;

extern "C" {

TW_PLUGIN_EXPORT TwResult TW_CALL DllGetClassForm(const TwGuid* classId, uint32_t* instanceSize,
                                                  TwCreateInstanceFn* create,
                                                  TwDestroyInstanceFn* destroy) {
  tarnwick::PluginEntry inPlugin;
  const ClassDescription* found = classId != nullptr ? FindClass(classId) : nullptr;
  if (found == nullptr) return TW_E_UNKNOWN_CLASS;
  if (instanceSize != nullptr) *instanceSize = found->instanceSize;
  if (create != nullptr) *create = found->create;
  if (destroy != nullptr) *destroy = found->destroy;
  return TW_OK;
}

TW_PLUGIN_EXPORT TwResult TW_CALL DllGetInterface(TwObject* outer, const TwGuid* classId,
                                                  const TwGuid* iid, void** out) {
  tarnwick::PluginEntry inPlugin;
  if (out == nullptr) return TW_E_NO_INTERFACE;
  *out = nullptr;
  const ClassDescription* found = classId != nullptr ? FindClass(classId) : nullptr;
  if (found == nullptr || iid == nullptr || outer == nullptr) return TW_E_NO_INTERFACE;
  for (const auto& interface : found->interfaces) {
    if (tarnwick::SameGuid(iid, interface.iid)) return interface.create(outer, out);
  }
  return TW_E_NO_INTERFACE;
}

TW_PLUGIN_EXPORT TwResult TW_CALL DllGetClassInfo(TwAllocator* allocator, TwClassInfo** table) {
  tarnwick::PluginEntry inPlugin;
  if (table == nullptr || allocator == nullptr) return TW_E_OUT_OF_MEMORY;
  *table = nullptr;
  const ClassDescription* found = FindClass(nullptr);
  int entries = 1 + kInterfaceCount;  // the class itself, then each interface
  // One more for the all-zero entry that ends the table (the allocator hands out zeroes).
  auto* info = static_cast<TwClassInfo*>(
      allocator->ops->Alloc(allocator, sizeof(TwClassInfo) * static_cast<size_t>(entries + 1)));
  if (info == nullptr) return TW_E_OUT_OF_MEMORY;
  std::memset(info, 0, sizeof(TwClassInfo) * static_cast<size_t>(entries + 1));
  info[0].classId = *found->classId;
  info[0].classVersion = found->version;
  info[0].interfaceId = TW_IID_CLASS_ENTRY;
  info[0].interfaceVersion = 1;
  for (int i = 0; i < kInterfaceCount; ++i) {
    info[i + 1].classId = *found->classId;
    info[i + 1].classVersion = found->version;
    info[i + 1].interfaceId = *found->interfaces[i].iid;
    info[i + 1].interfaceVersion = found->interfaces[i].version;
  }
  *table = info;
  return TW_OK;
}

TW_PLUGIN_EXPORT TwResult TW_CALL DllCanUnloadNow(void) {
  tarnwick::PluginEntry inPlugin;
  return tarnwick::LiveInterfaceObjects() == 0 ? TW_OK : TW_E_CANNOT_UNLOAD;
}

TW_PLUGIN_EXPORT TwResult TW_CALL DllGetClassObject(const TwGuid*, const TwGuid*, void**) {
  tarnwick::PluginEntry inPlugin;
  return TW_E_UNKNOWN_CLASS;
}

}  // extern "C"
