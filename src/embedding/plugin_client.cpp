/*
 * Binds one loaded engine library and makes instances of the class it offers. Bind takes over the
 * module, picks a class from the library's class information, and has Register make a short-lived
 * instance that writes its message table into a local PluginRegistry. NewObject makes the lasting
 * instances through the same MakeObject and fetches the scripting interface, which InvokeObject
 * calls and ReleaseObject gives back. The library sees an outer object whose operations lead back
 * to the PluginObject around it. Each object carries the library functions it needs, so it holds
 * no pointer to its client.
 */
#include "embedding/plugin_client.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "embedding/plugin_registry.h"

namespace tarnwick {

namespace {

// ---- The host allocator ----

TwResult TW_CALL AllocatorQueryInterface(TwAllocator*, const TwGuid*, void** out) {
  if (out != nullptr) *out = nullptr;
  return TW_E_NO_INTERFACE;
}

// The allocator is one static object: counting references to it would guard nothing.
uint32_t TW_CALL AllocatorAddRef(TwAllocator*) {
  return 1;
}

// Answers 1 and not 0, so a library that reads the count does not take the allocator for gone.
uint32_t TW_CALL AllocatorRelease(TwAllocator*) {
  return 1;
}

void* TW_CALL AllocatorAlloc(TwAllocator*, size_t size) {
  // The block comes zeroed. Size 0 still asks for one byte, because calloc may answer null for an
  // empty request and MakeObject reads null as out of memory.
  return std::calloc(1, size != 0 ? size : 1);
}

// Frees blocks from both directions: instance data the host allocated, and the class information
// the library allocated through this same table.
void TW_CALL AllocatorFree(TwAllocator*, void* block) {
  std::free(block);
}

const TwAllocatorOps kAllocatorOps = {AllocatorQueryInterface, AllocatorAddRef, AllocatorRelease,
                                      AllocatorAlloc, AllocatorFree};
TwAllocator allocator = {&kAllocatorOps};

// ---- The outer object ----

PluginObject* ObjectOf(TwObject* outer) {
  // The cast holds only while `outer` is the first member of PluginObject, which gives both the
  // same address.
  return reinterpret_cast<PluginObject*>(outer);
}

// Interface requests on the instance go to the library, which makes a new interface object.
TwResult TW_CALL OuterQueryInterface(TwObject* self, const TwGuid* iid, void** out) {
  PluginObject* object = ObjectOf(self);
  // The outer object goes along with the class id, so the new interface object can be tied to this
  // instance.
  return object->getInterface(self, &object->classId, iid, out);
}

uint32_t TW_CALL OuterAddRef(TwObject* self) {
  // A plain increment without a lock: references to one object must not be taken or dropped on two
  // threads at once.
  return ++ObjectOf(self)->refCount;
}

uint32_t TW_CALL OuterRelease(TwObject* self) {
  PluginObject* object = ObjectOf(self);
  // A release beyond the references handed out must not free the object a second time.
  if (object->refCount == 0) return 0;
  uint32_t count = --object->refCount;
  if (count == 0) {
    // The library's destroy runs first because it is handed the outer object, whose instanceData
    // must still be valid. It is null for a class that supplied none.
    if (object->destroy != nullptr) object->destroy(self);
    AllocatorFree(&allocator, self->instanceData);
    delete object;
  }
  return count;
}

const TwObjectOps kOuterOps = {OuterQueryInterface, OuterAddRef, OuterRelease};

// An all-zero id marks the end of the class information, but only when both ids of an entry are
// zero.
bool IsZero(const TwGuid& guid) {
  static const TwGuid kZero = {};
  return SameGuid(guid, kZero);
}

// A broken library could hand out a table without its end mark; no real class has this many
// interfaces.
constexpr int kMaxClassInfoEntries = 1024;

// The class of the first entry of `info` that offers both interfaces the host needs.
bool FindScriptableClass(const TwClassInfo* info, TwGuid* classId) {
  // The length is found first so that the search below can look both ways: the two interfaces of a
  // class may be listed in either order. With (A, scripting), (B, registration), (A,
  // registration), B has no scripting entry and is passed over, then the third entry matches the
  // first and the answer is A.
  int count = 0;
  while (count < kMaxClassInfoEntries &&
         !(IsZero(info[count].classId) && IsZero(info[count].interfaceId))) {
    ++count;
  }
  for (int i = 0; i < count; ++i) {
    if (!SameGuid(info[i].interfaceId, TW_IID_REGISTRATION)) continue;
    for (int j = 0; j < count; ++j) {
      if (SameGuid(info[j].classId, info[i].classId) &&
          SameGuid(info[j].interfaceId, TW_IID_SCRIPTING)) {
        *classId = info[i].classId;
        return true;
      }
    }
  }
  return false;
}

std::string Describe(const PluginModule& module) {
  // A null handle marks the engine linked into this program, which has no path to name.
  return module.handle != nullptr ? "the engine plug-in '" + module.path + "'"
                                  : std::string("the linked-in engine");
}

// A new instance with one reference and no interface yet; null with the reason in *error.
PluginObject* MakeObject(const PluginModule& module, const TwGuid& classId,
                         TwHostCallback* callback, const void* owner, std::string* error) {
  uint32_t size = 0;
  TwCreateInstanceFn create = nullptr;
  TwDestroyInstanceFn destroy = nullptr;
  TwResult code = module.getClassForm(&classId, &size, &create, &destroy);
  // A class without a create function is refused here; one without a destroy function is accepted,
  // since OuterRelease checks for it.
  if (code != TW_OK || create == nullptr) {
    *error = Describe(module) + " answered " + ResultText(code) + " to " + TW_EXPORT_GET_CLASS_FORM;
    return nullptr;
  }
  auto* object = new (std::nothrow) PluginObject;
  void* data = object != nullptr ? AllocatorAlloc(&allocator, size) : nullptr;
  // One test covers both allocations: if the object itself failed, data is null too, and deleting
  // a null object does nothing.
  if (data == nullptr) {
    delete object;
    *error = "no memory for an instance of the engine's class";
    return nullptr;
  }
  // Everything the library may use is set before create runs, because create already receives the
  // outer object. The count starts at 1, so references taken and dropped in pairs during create do
  // not bring it to zero.
  object->outer.ops = &kOuterOps;
  object->outer.callback = callback;
  object->outer.allocator = &allocator;
  object->outer.instanceData = data;
  object->refCount = 1;
  object->getInterface = module.getInterface;
  object->classId = classId;
  object->owner = owner;
  code = create(&object->outer);
  if (code != TW_OK) {
    // An instance that create refused is not passed to destroy; only the host's own two blocks are
    // given back.
    AllocatorFree(&allocator, data);
    delete object;
    *error = Describe(module) + " could not create an instance (" + ResultText(code) + ")";
    return nullptr;
  }
  // Set only after create has succeeded, so destroy cannot run on a half-made instance.
  object->destroy = destroy;
  return object;
}

}  // namespace

std::string ResultText(TwResult code) {
  // "0x", eight digits and the terminator take 11 of the 16 characters. The casts print the bits
  // of a negative code: -2147221499 gives 0x80040005.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(static_cast<uint32_t>(code)));
  return text;
}

std::unique_ptr<PluginClient> PluginClient::Bind(PluginModule module, TwHostCallback* callback,
                                                 std::string* error) {
  // From here on the client owns the module: every failure below unloads it.
  std::unique_ptr<PluginClient> client(new PluginClient(std::move(module)));
  // The parameter has been moved from, so the module is read through the client from here on.
  const PluginModule& bound = client->module_;
  TwClassInfo* info = nullptr;
  TwResult code = bound.getClassInfo(&allocator, &info);
  if (code != TW_OK || info == nullptr) {
    *error = Describe(bound) + " answered " + ResultText(code) + " to " + TW_EXPORT_GET_CLASS_INFO;
    return nullptr;
  }
  bool found = FindScriptableClass(info, &client->classId_);
  // Freed whether or not a class was found; the chosen id has been copied into the client by then.
  AllocatorFree(&allocator, info);
  if (!found) {
    *error = Describe(bound) + " describes no class with a scripting and a registration interface";
    return nullptr;
  }
  if (!client->Register(callback, error)) return nullptr;
  return client;
}

bool PluginClient::Register(TwHostCallback* callback, std::string* error) {
  // This instance serves registration only: it has no owner, never gets a scripting interface and
  // is released before Register returns.
  PluginObject* object = MakeObject(module_, classId_, callback, nullptr, error);
  if (object == nullptr) return false;
  void* found = nullptr;
  TwResult code = OuterQueryInterface(&object->outer, &TW_IID_REGISTRATION, &found);
  if (code != TW_OK || found == nullptr) {
    OuterRelease(&object->outer);
    *error = Describe(module_) + " answered " + ResultText(code) +
             " when asked for its registration interface";
    return false;
  }
  auto* registration = static_cast<TwRegistration*>(found);
  PluginRegistry registry;
  code = registration->ops->Register(registration, registry.cache(), registry.pluginDict());
  // Both references are dropped before the code is checked, so a failed registration leaks
  // nothing. The interface goes before the object it was obtained from. The registry keeps its own
  // copies of the data, so it can still be read afterwards.
  registration->ops->Release(registration);
  OuterRelease(&object->outer);
  if (code != TW_OK) {
    *error = Describe(module_) + " answered " + ResultText(code) + " to Register";
    return false;
  }
  std::string text;
  if (!registry.Get(classId_, TW_IID_SCRIPTING, TW_DICT_TYPE_MESSAGE_TABLE, TW_MESSAGE_TABLE_KEY,
                    &text)) {
    *error = Describe(module_) + " registered no message table";
    return false;
  }
  std::string reason;
  if (!ParseMessageTable(text, &table_, &reason)) {
    *error = Describe(module_) + ": " + reason;
    return false;
  }
  return true;
}

PluginClient::~PluginClient() {
  UnloadPluginModule(&module_);
}

PluginObject* PluginClient::NewObject(TwHostCallback* callback, const void* owner,
                                      std::string* error) {
  PluginObject* object = MakeObject(module_, classId_, callback, owner, error);
  if (object == nullptr) return nullptr;
  void* found = nullptr;
  TwResult code = OuterQueryInterface(&object->outer, &TW_IID_SCRIPTING, &found);
  if (code != TW_OK || found == nullptr) {
    // Drops the host's only reference, which destroys the instance unless the library still holds
    // one.
    OuterRelease(&object->outer);
    *error = Describe(module_) + " answered " + ResultText(code) +
             " when asked for its scripting interface";
    return nullptr;
  }
  // The reference that came with the interface is kept until ReleaseObject.
  object->scripting = static_cast<TwScripting*>(found);
  return object;
}

TwResult InvokeObject(PluginObject* object, TwCallRecord* call) noexcept {
  if (object == nullptr || object->scripting == nullptr) return TW_E_NO_INTERFACE;
  return object->scripting->ops->Invoke(object->scripting, call);
}

void ReleaseObject(PluginObject* object) noexcept {
  if (object == nullptr) return;
  TwScripting* scripting = object->scripting;
  // Cleared before the library is called, so a call to InvokeObject during the release finds no
  // interface and is refused.
  object->scripting = nullptr;
  if (scripting != nullptr) scripting->ops->Release(scripting);
  OuterRelease(&object->outer);
}

}  // namespace tarnwick
