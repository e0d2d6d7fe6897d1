#include "host/plugin_instance.h"

#include <new>

#include "host/plugin_lock.h"

namespace tarnwick {

namespace {

PluginInstance* InstanceOf(TwObject* object) noexcept {
  return static_cast<PluginInstance*>(object->instanceData);
}

// Releases host interface `slot` through the operation table of its own type: calling a
// typed Release through the generic table would call a function through the wrong type.
void ReleaseHostInterface(int slot, TwUnknown* held) noexcept {
  if (held == nullptr) return;
  if (slot == kValueServicesSlot) {
    auto* value = reinterpret_cast<TwValueServices*>(held);
    value->ops->Release(value);
  } else if (slot == kPlayerServicesSlot) {
    auto* player = reinterpret_cast<TwPlayerServices*>(held);
    player->ops->Release(player);
  } else {
    held->ops->Release(held);
  }
}

}  // namespace

PluginInstance::PluginInstance(TwUnknown* const (&interfaces)[kHostInterfaceCount]) noexcept
    : services(reinterpret_cast<TwValueServices*>(interfaces[kValueServicesSlot]),
               reinterpret_cast<TwPlayerServices*>(interfaces[kPlayerServicesSlot])) {
  for (int i = 0; i < kHostInterfaceCount; ++i)
    hostInterfaces[i] = interfaces[i];
  script.services = &services;
}

extern "C" TwResult TW_CALL CreatePluginInstance(TwObject* object) {
  PluginEntry inPlugin;
  TwUnknown* interfaces[kHostInterfaceCount] = {};
  TwHostCallback* callback = object->callback;
  for (int i = 0; i < kHostInterfaceCount; ++i) {
    void* found = nullptr;
    // A refused request leaves the slot empty and creation succeeds regardless; calls on an
    // instance without value or player services answer the refusal (PluginServices).
    if (callback != nullptr &&
        callback->ops->QueryInterface(callback, kHostInterfaceIds[i], &found) == TW_OK) {
      interfaces[i] = static_cast<TwUnknown*>(found);
    }
  }
  new (object->instanceData) PluginInstance(interfaces);
  return TW_OK;
}

extern "C" void TW_CALL DestroyPluginInstance(TwObject* object) {
  PluginEntry inPlugin;
  PluginInstance* data = InstanceOf(object);
  // The stored value goes back through the value services, so they are released after it.
  DestroyInstance(&data->script);
  TwUnknown* interfaces[kHostInterfaceCount];
  for (int i = 0; i < kHostInterfaceCount; ++i)
    interfaces[i] = data->hostInterfaces[i];
  data->~PluginInstance();
  for (int i = 0; i < kHostInterfaceCount; ++i)
    ReleaseHostInterface(i, interfaces[i]);
}

ScriptInstance* ScriptInstanceOf(TwObject* object) noexcept {
  if (object == nullptr || object->instanceData == nullptr) return nullptr;
  return &InstanceOf(object)->script;
}

}  // namespace tarnwick
