#include "host/plugin_interfaces.h"

#include <new>

#include "host/plugin_instance.h"
#include "host/plugin_lock.h"
#include "host/plugin_services.h"
#include "host/script_entry.h"

namespace tarnwick {

namespace {

// One interface object. The kit's view of it (a pointer to its operations) comes first, so
// the object's address is the interface pointer the host holds.
struct InterfaceObject {
  union {
    TwUnknown unknown;
    TwScripting scripting;
    TwRegistration registration;
  };
  TwObject* owner;
  uint32_t refCount;
};

// Counted under the plug-in's lock: every operation below holds it.
int32_t liveObjects = 0;

template <typename Interface>
InterfaceObject* ObjectOf(Interface* self) noexcept {
  return reinterpret_cast<InterfaceObject*>(self);
}

template <typename Interface>
TwResult TW_CALL QueryInterfaceOp(Interface* self, const TwGuid* iid, void** out) {
  PluginEntry inPlugin;
  TwObject* owner = ObjectOf(self)->owner;
  return owner->ops->QueryInterface(owner, iid, out);
}

template <typename Interface>
uint32_t TW_CALL AddRefOp(Interface* self) {
  PluginEntry inPlugin;
  InterfaceObject* object = ObjectOf(self);
  object->owner->ops->AddRef(object->owner);
  return ++object->refCount;
}

// Every reference to an interface object stands for one reference to its owner (taken at
// creation or by AddRef), so each release gives exactly one back; the last one also frees
// the object.
template <typename Interface>
uint32_t TW_CALL ReleaseOp(Interface* self) {
  PluginEntry inPlugin;
  InterfaceObject* object = ObjectOf(self);
  TwObject* owner = object->owner;
  uint32_t count = --object->refCount;
  if (count == 0) {
    object->~InterfaceObject();
    owner->allocator->ops->Free(owner->allocator, object);
    --liveObjects;
  }
  owner->ops->Release(owner);
  return count;
}

TwResult TW_CALL InvokeOp(TwScripting* self, TwCallRecord* call) {
  if (call == nullptr) return TW_OK;
  PluginEntry inPlugin;
  ScriptInstance* instance = ScriptInstanceOf(ObjectOf(self)->owner);
  // The engine reads no more than kMaxArguments arguments of a call, so they are copied into
  // the engine's own form up to that number (only those entries are read).
  HostValue args[kMaxArguments];
  int32_t count = call->args == nullptr || call->argCount < 0 ? 0 : call->argCount;
  if (count > kMaxArguments) count = kMaxArguments;
  for (int32_t i = 0; i < count; ++i)
    args[i] = FromKit(call->args[i]);
  CallRecord record;
  record.selector = call->selector;
  record.result = FromKit(call->result);
  record.argCount = count;
  record.args = count > 0 ? args : nullptr;
  int32_t code = Invoke(instance, &record);
  call->result = ToKit(record.result);
  return code;
}

TwResult TW_CALL RegisterOp(TwRegistration*, TwRegistryCache* cache, TwDict* pluginDict) {
  PluginEntry inPlugin;
  if (cache == nullptr) return TW_E_NO_INTERFACE;
  TwDict* entry = nullptr;
  TwResult code = cache->ops->AddRegistryEntry(cache, pluginDict, &TW_CLSID_TARNWICK,
                                               &TW_IID_SCRIPTING, &entry);
  if (code != TW_OK) return code;
  if (entry == nullptr) return TW_E_NO_INTERFACE;
  // Length 0: the table is stored as a terminated text.
  return entry->ops->Put(entry, TW_DICT_TYPE_MESSAGE_TABLE, kMessageTable, 0, TW_MESSAGE_TABLE_KEY);
}

const TwScriptingOps kScriptingOps = {QueryInterfaceOp<TwScripting>, AddRefOp<TwScripting>,
                                      ReleaseOp<TwScripting>, InvokeOp};
const TwRegistrationOps kRegistrationOps = {QueryInterfaceOp<TwRegistration>,
                                            AddRefOp<TwRegistration>, ReleaseOp<TwRegistration>,
                                            RegisterOp};

// A new object with one reference, its operations still to be set; null when the owner's
// allocator has no room.
InterfaceObject* NewInterfaceObject(TwObject* outer) noexcept {
  void* memory = outer->allocator->ops->Alloc(outer->allocator, sizeof(InterfaceObject));
  if (memory == nullptr) return nullptr;
  auto* object = new (memory) InterfaceObject;
  object->owner = outer;
  object->refCount = 1;
  outer->ops->AddRef(outer);
  ++liveObjects;
  // Neither interface has anything further to prepare, so there is no initialisation that
  // could fail here.
  return object;
}

}  // namespace

TwResult CreateScriptingInterface(TwObject* outer, void** out) noexcept {
  *out = nullptr;
  InterfaceObject* object = NewInterfaceObject(outer);
  if (object == nullptr) return TW_E_OUT_OF_MEMORY;
  object->scripting.ops = &kScriptingOps;
  *out = &object->scripting;
  return TW_OK;
}

TwResult CreateRegistrationInterface(TwObject* outer, void** out) noexcept {
  *out = nullptr;
  InterfaceObject* object = NewInterfaceObject(outer);
  if (object == nullptr) return TW_E_OUT_OF_MEMORY;
  object->registration.ops = &kRegistrationOps;
  *out = &object->registration;
  return TW_OK;
}

int32_t LiveInterfaceObjects() noexcept {
  PluginEntry inPlugin;
  return liveObjects;
}

}  // namespace tarnwick
