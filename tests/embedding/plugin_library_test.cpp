// The engine's plug-in library as a host sees it, loaded from the build: the entry points and
// their codes, the class information, interface objects and the module's count of them,
// instance creation with the host's interfaces, registration of the message table, and calls
// through Invoke.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "embedding/embedded_host.h"
#include "embedding/plugin_host_services.h"
#include "tarnwick/plugin_kit.h"

namespace tarnwick {
namespace {

// The library under test, opened for the test and closed after it, so that every test starts
// from a freshly loaded module.
class Library {
 public:
  // A failed load leaves every entry point null instead of throwing, so a test must check loaded()
  // before it calls one; the fixture does this in SetUp.
  Library() {
    // RTLD_NOW resolves the module's symbols here, so an unresolved one fails the load rather than
    // a call in mid-test. RTLD_LOCAL keeps its names from resolving symbols in libraries loaded
    // later.
    handle_ = dlopen(TARNWICK_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) return;
    getClassForm = Find<TwGetClassFormFn>(TW_EXPORT_GET_CLASS_FORM);
    getInterface = Find<TwGetInterfaceFn>(TW_EXPORT_GET_INTERFACE);
    getClassInfo = Find<TwGetClassInfoFn>(TW_EXPORT_GET_CLASS_INFO);
    canUnloadNow = Find<TwCanUnloadNowFn>(TW_EXPORT_CAN_UNLOAD_NOW);
    getClassObject = Find<TwGetClassObjectFn>(TW_EXPORT_GET_CLASS_OBJECT);
  }
  // Function pointers and ops tables that lie in the module are invalid after this, so objects
  // obtained from it must be released first.
  ~Library() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  // True only when the module opened and all five exports were found; a single missing export
  // counts as a failed load.
  bool loaded() const {
    return handle_ != nullptr && getClassForm != nullptr && getInterface != nullptr &&
           getClassInfo != nullptr && canUnloadNow != nullptr && getClassObject != nullptr;
  }

  TwGetClassFormFn getClassForm = nullptr;
  TwGetInterfaceFn getInterface = nullptr;
  TwGetClassInfoFn getClassInfo = nullptr;
  TwCanUnloadNowFn canUnloadNow = nullptr;
  TwGetClassObjectFn getClassObject = nullptr;

 private:
  template <typename Function>
  Function Find(const char* name) {
    // dlsym gives null for a name that is not exported, and loaded() turns that into a failure.
    return reinterpret_cast<Function>(dlsym(handle_, name));
  }
  void* handle_ = nullptr;
};

// A host allocator that counts its live blocks and can be told to fail.
struct CountingAllocator {
  // Must stay the first member: the callbacks receive a pointer to the face and cast it straight
  // back to the CountingAllocator.
  TwAllocator face;
  int live = 0;
  bool fail = false;

  CountingAllocator() {
    // The lambdas capture nothing, so they convert to plain function pointers and one static table
    // serves all instances. Anything that differs between allocators is reached through self.
    static const TwAllocatorOps ops = {
        [](TwAllocator*, const TwGuid*, void**) -> TwResult { return TW_E_NO_INTERFACE; },
        [](TwAllocator*) -> uint32_t { return 1; }, [](TwAllocator*) -> uint32_t { return 1; },
        [](TwAllocator* self, size_t size) -> void* {
          auto* a = reinterpret_cast<CountingAllocator*>(self);
          // Refusal comes before the count, so a failed request leaves `live` unchanged.
          if (a->fail) return nullptr;
          ++a->live;
          return std::calloc(1, size);
        },
        [](TwAllocator* self, void* block) {
          // Freeing null is allowed and must not lower the count, since no block was counted for
          // it.
          if (block != nullptr) --reinterpret_cast<CountingAllocator*>(self)->live;
          std::free(block);
        }};
    face.ops = &ops;
  }
};

// One of the reserved host interfaces: counts the references the plug-in holds.
struct CountedInterface {
  TwUnknown face;
  // Starts at 0, not 1: the count covers only references handed to the plug-in, and TestCallback
  // adds the first one as it gives the interface out.
  int refs = 0;

  CountedInterface() {
    static const TwUnknownOps ops = {
        [](TwUnknown*, const TwGuid*, void**) -> TwResult { return TW_E_NO_INTERFACE; },
        [](TwUnknown* self) -> uint32_t {
          return ++reinterpret_cast<CountedInterface*>(self)->refs;
        },
        [](TwUnknown* self) -> uint32_t {
          // Reaching 0 destroys nothing, because the object is a member of TestCallback; the count
          // stays readable after the plug-in's last release.
          return --reinterpret_cast<CountedInterface*>(self)->refs;
        }};
    face.ops = &ops;
  }
};

// Compares the identifiers byte for byte. Both must exist; a null first argument is not handled.
bool Same(const TwGuid* a, const TwGuid& b) {
  return std::memcmp(a, &b, sizeof(TwGuid)) == 0;
}

// The host's callback object: hands out an embedded host's value and player services and five
// counted stand-ins for the reserved interfaces, or refuses what it is told to, and records
// the identifiers asked for.
struct TestCallback {
  TwHostCallback face;
  KitHostInterfaces* services;
  // Set this before the instance is created, since the plug-in asks for its interfaces during
  // creation.
  bool refuse = false;
  // Holds one entry per request in the order made, refused requests and repeats included.
  std::vector<TwGuid> requested;
  CountedInterface reserved[5];

  explicit TestCallback(KitHostInterfaces* services) : services(services) {
    static const TwUnknownOps ops = {
        [](TwUnknown* self, const TwGuid* iid, void** out) -> TwResult {
          auto* callback = reinterpret_cast<TestCallback*>(self);
          *out = nullptr;
          // Recorded before the refusal check, so a test that refuses everything can still count
          // the requests.
          callback->requested.push_back(*iid);
          if (callback->refuse) return TW_E_NO_INTERFACE;
          const TwGuid* reservedIds[5] = {&TW_IID_RESERVED_1, &TW_IID_RESERVED_2,
                                          &TW_IID_RESERVED_3, &TW_IID_RESERVED_4,
                                          &TW_IID_RESERVED_5};
          for (int i = 0; i < 5; ++i) {
            if (Same(iid, *reservedIds[i])) {
              // The caller receives a reference it must release, so it is counted here by hand;
              // the plug-in's matching Release brings the count back to 0.
              ++callback->reserved[i].refs;
              *out = &callback->reserved[i].face;
              return TW_OK;
            }
          }
          // Identifiers other than the five reserved ones go to the embedded host's own callback,
          // which also decides the answer for those it does not know.
          TwHostCallback* real = callback->services->callback();
          return real->ops->QueryInterface(real, iid, out);
        },
        [](TwUnknown*) -> uint32_t { return 1; }, [](TwUnknown*) -> uint32_t { return 1; }};
    face.ops = &ops;
  }
};

// The outer instance as a host makes it, with its reference count in view.
struct TestObject {
  TwObject outer;
  // The 1 is the test's own reference. The object lives on the test's stack, so the count is only
  // observed and reaching 0 would free nothing.
  int refs = 1;
  // Borrowed: the library must outlive this object, as QueryInterface and Create both call through
  // it.
  const Library* library;
  // Storage for the instance, with its size chosen by the library. It must not be resized while
  // the instance lives, because outer.instanceData points into it.
  std::vector<unsigned char> data;
  // Null until Create has fetched the class form, so Destroy may only follow a successful Create.
  TwDestroyInstanceFn destroy = nullptr;

  TestObject(const Library& library, TwHostCallback* callback, TwAllocator* allocator)
      : library(&library) {
    // QueryInterface passes the request to the library's getInterface with the class identifier
    // added, so Get exercises that entry point as a host's outer object would.
    static const TwObjectOps ops = {
        [](TwObject* self, const TwGuid* iid, void** out) -> TwResult {
          auto* object = reinterpret_cast<TestObject*>(self);
          return object->library->getInterface(self, &TW_CLSID_TARNWICK, iid, out);
        },
        [](TwObject* self) -> uint32_t { return ++reinterpret_cast<TestObject*>(self)->refs; },
        [](TwObject* self) -> uint32_t { return --reinterpret_cast<TestObject*>(self)->refs; }};
    outer.ops = &ops;
    outer.callback = callback;
    outer.allocator = allocator;
    outer.instanceData = nullptr;
  }

  // Runs the class's create operation over fresh zeroed instance data.
  TwResult Create() {
    uint32_t size = 0;
    TwCreateInstanceFn create = nullptr;
    TwResult code = library->getClassForm(&TW_CLSID_TARNWICK, &size, &create, &destroy);
    if (code != TW_OK) return code;
    // Filled before the pointer is taken, since assign may reallocate. Calling Create again
    // replaces the bytes without destroying the instance in them.
    data.assign(size, 0);
    outer.instanceData = data.data();
    return create(&outer);
  }
  void Destroy() { destroy(&outer); }

  // Answers null when the request fails. On success the caller owns one reference and must Release
  // it, or canUnloadNow keeps refusing and the owner's count stays raised.
  template <typename Interface>
  Interface* Get(const TwGuid& iid) {
    void* out = nullptr;
    if (outer.ops->QueryInterface(&outer, &iid, &out) != TW_OK) return nullptr;
    return static_cast<Interface*>(out);
  }
};

// Gives each test a fresh library, allocator, host and callback. The order of the members matters:
// services_ is built over host_ and callback_ over services_, and since members are destroyed in
// reverse, library_ is closed last, after everything an instance may have used.
class PluginLibraryTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes the test body be skipped, so no test calls a null entry point.
  void SetUp() override { ASSERT_TRUE(library_.loaded()) << dlerror(); }

  Library library_;
  CountingAllocator allocator_;
  EmbeddedHost host_;  // the value store whose services the instances get
  KitHostInterfaces services_{&host_};
  TestCallback callback_{&services_};
};

// An identifier that differs from the plug-in's class, for requests that must be refused.
const TwGuid kOtherClass = {0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};

TEST_F(PluginLibraryTest, ClassFormOnlyForItsOwnClass) {
  // The 77 here and the 1s below are markers: a refused call must leave them as they are, and a
  // successful one must replace all three.
  uint32_t size = 77;
  TwCreateInstanceFn create = reinterpret_cast<TwCreateInstanceFn>(1);
  TwDestroyInstanceFn destroy = reinterpret_cast<TwDestroyInstanceFn>(1);
  EXPECT_EQ(library_.getClassForm(&kOtherClass, &size, &create, &destroy),
            static_cast<TwResult>(0x80040005u));
  // A null class identifier is answered like a foreign one, not dereferenced.
  EXPECT_EQ(library_.getClassForm(nullptr, &size, &create, &destroy),
            static_cast<TwResult>(0x80040005u));
  // Nothing filled for another class.
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(create, reinterpret_cast<TwCreateInstanceFn>(1));
  EXPECT_EQ(destroy, reinterpret_cast<TwDestroyInstanceFn>(1));

  EXPECT_EQ(library_.getClassForm(&TW_CLSID_TARNWICK, &size, &create, &destroy), TW_OK);
  EXPECT_GT(size, 0u);
  // A real size of 77 would make the marker useless, so this also guards the check above it.
  EXPECT_NE(size, 77u);
  EXPECT_NE(create, reinterpret_cast<TwCreateInstanceFn>(1));
  EXPECT_NE(destroy, reinterpret_cast<TwDestroyInstanceFn>(1));
}

// The library builds the table with the host's allocator and the host frees it. It has three rows,
// one for each interface, and a fourth of zero identifiers that marks the end.
TEST_F(PluginLibraryTest, ClassInformationTable) {
  TwClassInfo* table = nullptr;
  ASSERT_EQ(library_.getClassInfo(&allocator_.face, &table), TW_OK);
  ASSERT_NE(table, nullptr);
  // The whole table is one block, so the single Free below returns everything.
  EXPECT_EQ(allocator_.live, 1);
  // Written out here rather than taken from the kit, so that a changed constant shows.
  const TwGuid classEntry = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  const TwGuid* interfaces[3] = {&classEntry, &TW_IID_SCRIPTING, &TW_IID_REGISTRATION};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(Same(&table[i].classId, TW_CLSID_TARNWICK));
    EXPECT_EQ(table[i].classVersion, 1u);
    EXPECT_TRUE(Same(&table[i].interfaceId, *interfaces[i]));
    EXPECT_EQ(table[i].interfaceVersion, 1u);
  }
  // A host walking the table has no row count to go by, so the zero row must be present.
  const TwGuid zero = {};
  EXPECT_TRUE(Same(&table[3].classId, zero));
  EXPECT_TRUE(Same(&table[3].interfaceId, zero));
  allocator_.face.ops->Free(&allocator_.face, table);
  EXPECT_EQ(allocator_.live, 0);

  allocator_.fail = true;
  // Starts as a non-null pointer, so the null seen afterwards must have been written by the
  // failing call.
  table = reinterpret_cast<TwClassInfo*>(&allocator_);
  EXPECT_EQ(library_.getClassInfo(&allocator_.face, &table), static_cast<TwResult>(0x80040002u));
  EXPECT_EQ(table, nullptr);
}

TEST_F(PluginLibraryTest, ClassObjectIsNeverOffered) {
  void* out = nullptr;
  // Null arguments get the same code as valid ones, so the entry point must refuse without reading
  // or writing through them.
  EXPECT_EQ(library_.getClassObject(nullptr, nullptr, nullptr), static_cast<TwResult>(0x80040005u));
  EXPECT_EQ(library_.getClassObject(&TW_CLSID_TARNWICK, &TW_IID_SCRIPTING, &out),
            static_cast<TwResult>(0x80040005u));
  EXPECT_EQ(out, nullptr);
}

// Follows two counts together: the interface object's own, returned by AddRef and Release, and the
// owner's in object.refs. Getting the interface takes the owner from 1 to 2 and AddRef takes it to
// 3, so each reference on the interface object also holds the owner.
TEST_F(PluginLibraryTest, InterfaceObjectsKeepTheLibraryLoaded) {
  TestObject object(library_, &callback_.face, &allocator_.face);
  ASSERT_EQ(object.Create(), TW_OK);
  EXPECT_EQ(library_.canUnloadNow(), TW_OK);  // an instance alone holds no interface object

  auto* scripting = object.Get<TwScripting>(TW_IID_SCRIPTING);
  ASSERT_NE(scripting, nullptr);
  EXPECT_EQ(library_.canUnloadNow(), static_cast<TwResult>(0x80040003u));
  EXPECT_EQ(object.refs, 2);  // the interface object holds its owner
  EXPECT_EQ(scripting->ops->AddRef(scripting), 2u);
  EXPECT_EQ(object.refs, 3);
  auto* registration = object.Get<TwRegistration>(TW_IID_REGISTRATION);
  ASSERT_NE(registration, nullptr);
  // The two interfaces are separate objects with separate counts: releasing registration reaches 0
  // while scripting still stands at 2.
  EXPECT_NE(static_cast<void*>(registration), static_cast<void*>(scripting));
  EXPECT_EQ(registration->ops->Release(registration), 0u);
  EXPECT_EQ(scripting->ops->Release(scripting), 1u);
  // One reference is left on scripting, and that is enough to keep the module from being unloaded.
  EXPECT_EQ(library_.canUnloadNow(), static_cast<TwResult>(0x80040003u));
  EXPECT_EQ(scripting->ops->Release(scripting), 0u);
  EXPECT_EQ(library_.canUnloadNow(), TW_OK);
  // Every reference an interface object took on its owner was given back, no more.
  EXPECT_EQ(object.refs, 1);
  // Interface objects come from the host's allocator, so their blocks must be back by the last
  // Release, before the instance is destroyed.
  EXPECT_EQ(allocator_.live, 0);
  object.Destroy();
}

TEST_F(PluginLibraryTest, InterfaceRequestsThatFail) {
  TestObject object(library_, &callback_.face, &allocator_.face);
  ASSERT_EQ(object.Create(), TW_OK);
  // Non-null to begin with, so the null after the first refusal shows that the library cleared it.
  void* out = &object;
  EXPECT_EQ(library_.getInterface(&object.outer, &TW_CLSID_TARNWICK, &TW_IID_VALUE_SERVICES, &out),
            static_cast<TwResult>(0x80040004u));
  EXPECT_EQ(out, nullptr);
  // A foreign class is refused with the same code as an unknown interface, even though the
  // interface asked for exists.
  EXPECT_EQ(library_.getInterface(&object.outer, &kOtherClass, &TW_IID_SCRIPTING, &out),
            static_cast<TwResult>(0x80040004u));
  // Switched on only after Create, so the failure falls on the interface object's own allocation.
  allocator_.fail = true;
  EXPECT_EQ(library_.getInterface(&object.outer, &TW_CLSID_TARNWICK, &TW_IID_SCRIPTING, &out),
            static_cast<TwResult>(0x80040002u));
  EXPECT_EQ(out, nullptr);
  // None of the failed requests may keep a reference on the owner or add to the module's count.
  EXPECT_EQ(object.refs, 1);
  EXPECT_EQ(library_.canUnloadNow(), TW_OK);
  object.Destroy();
}

TEST_F(PluginLibraryTest, InstanceRequestsSevenHostInterfacesAndReleasesThem) {
  TestObject object(library_, &callback_.face, &allocator_.face);
  ASSERT_EQ(object.Create(), TW_OK);
  // The order is part of what is checked: value services first, then player services, then the
  // reserved five in sequence.
  const TwGuid* order[7] = {&TW_IID_VALUE_SERVICES, &TW_IID_PLAYER_SERVICES, &TW_IID_RESERVED_1,
                            &TW_IID_RESERVED_2,     &TW_IID_RESERVED_3,      &TW_IID_RESERVED_4,
                            &TW_IID_RESERVED_5};
  ASSERT_EQ(callback_.requested.size(), 7u);
  for (int i = 0; i < 7; ++i)
    EXPECT_TRUE(Same(&callback_.requested[i], *order[i])) << i;
  // The instance holds exactly one reference on each reserved interface while it lives, and
  // destroying it must bring each back to 0.
  for (const CountedInterface& reserved : callback_.reserved)
    EXPECT_EQ(reserved.refs, 1);
  object.Destroy();
  for (const CountedInterface& reserved : callback_.reserved)
    EXPECT_EQ(reserved.refs, 0);
}

TEST_F(PluginLibraryTest, InstanceWithoutHostServicesRefusesCalls) {
  // Must precede Create, which is where the requests are made.
  callback_.refuse = true;
  TestObject object(library_, &callback_.face, &allocator_.face);
  EXPECT_EQ(object.Create(), TW_OK);  // creation succeeds with every request refused
  EXPECT_EQ(callback_.requested.size(), 7u);
  auto* scripting = object.Get<TwScripting>(TW_IID_SCRIPTING);
  ASSERT_NE(scripting, nullptr);
  TwCallRecord call = {};
  call.selector = 4;
  // The scripting interface comes from the library, not the callback, so it is available even
  // here; the missing host services show only when a call is made.
  EXPECT_EQ(scripting->ops->Invoke(scripting, &call), TW_E_NO_INTERFACE);
  EXPECT_EQ(call.result, nullptr);
  scripting->ops->Release(scripting);
  object.Destroy();
}

// A player service whose call interface is refused: Invoke answers the host's code and runs
// nothing.
TEST_F(PluginLibraryTest, RefusedCallInterfaceStopsInvoke) {
  struct RefusingPlayer {
    TwPlayerServices face;
  };
  // The two null entries would crash if called, so the test also relies on Invoke reaching for the
  // call interface and for neither of them.
  static const TwPlayerServicesOps ops = {
      [](TwPlayerServices*, const TwGuid*, void**) -> TwResult { return TW_E_NO_INTERFACE; },
      [](TwPlayerServices*) -> uint32_t { return 1; },
      [](TwPlayerServices*) -> uint32_t { return 1; },
      nullptr,
      nullptr,
      [](TwPlayerServices*, TwUnknown** out) -> TwResult {
        *out = nullptr;
        // A code no other test here uses, so seeing it come out of Invoke shows that the host's
        // answer was passed through unchanged.
        return static_cast<TwResult>(0x80040777u);
      }};
  // Static because the callback lambda below captures nothing and can only name objects with
  // static storage.
  static RefusingPlayer player = {{&ops}};
  struct Callback {
    TwHostCallback face;
    TwHostCallback* real;
  };
  static const TwUnknownOps callbackOps = {
      [](TwUnknown* self, const TwGuid* iid, void** out) -> TwResult {
        // Only the player services are replaced. Other requests reach the real host, so the
        // instance has working value services and the refused call interface is the one thing that
        // can stop the call.
        if (Same(iid, TW_IID_PLAYER_SERVICES)) {
          *out = &player.face;
          return TW_OK;
        }
        TwHostCallback* real = reinterpret_cast<Callback*>(self)->real;
        return real->ops->QueryInterface(real, iid, out);
      },
      [](TwUnknown*) -> uint32_t { return 1; }, [](TwUnknown*) -> uint32_t { return 1; }};
  Callback callback = {{&callbackOps}, services_.callback()};
  TestObject object(library_, &callback.face, &allocator_.face);
  ASSERT_EQ(object.Create(), TW_OK);
  auto* scripting = object.Get<TwScripting>(TW_IID_SCRIPTING);
  ASSERT_NE(scripting, nullptr);
  // args borrows this value's record, so it must stay alive until Invoke returns.
  Value zero = Value::String("0");
  TwValue args[1] = {reinterpret_cast<TwValue>(zero.record())};
  TwCallRecord call = {4, nullptr, 1, args};
  EXPECT_EQ(scripting->ops->Invoke(scripting, &call), static_cast<TwResult>(0x80040777u));
  EXPECT_EQ(call.result, nullptr);
  scripting->ops->Release(scripting);
  object.Destroy();
}

TEST_F(PluginLibraryTest, CallsThroughInvoke) {
  TestObject object(library_, services_.callback(), &allocator_.face);
  ASSERT_EQ(object.Create(), TW_OK);
  auto* scripting = object.Get<TwScripting>(TW_IID_SCRIPTING);
  ASSERT_NE(scripting, nullptr);
  // Makes one call as a host would. The arguments are taken by value so that their records live
  // through the call, while kitArgs only borrows them. The check on the code is an EXPECT because
  // ASSERT cannot be used in a function that returns a value.
  auto invoke = [&](int32_t selector, std::vector<Value> args) {
    std::vector<TwValue> kitArgs;
    for (const Value& arg : args)
      kitArgs.push_back(reinterpret_cast<TwValue>(arg.record()));
    TwCallRecord call = {selector, nullptr, static_cast<int32_t>(kitArgs.size()), kitArgs.data()};
    EXPECT_EQ(scripting->ops->Invoke(scripting, &call), TW_OK);
    return Value::Adopt(reinterpret_cast<HostValue>(call.result));
  };
  // Selectors follow the order of the handlers in the registered message table, from 0: new,
  // forget, getv, setv, then the global Tarnwick as 4.
  EXPECT_EQ(invoke(4, {Value::Integer(0)}).AsString(), "2.0.5P-WIN/DIR5");
  Value me = Value::String("me");  // any value stands for the object here
  EXPECT_TRUE(invoke(0, {me}).IsVoid());
  EXPECT_EQ(invoke(2, {me}).AsInteger(), 0);  // "new" stored the integer 0
  // Selector 3 replaces the stored integer 0 with a string, so a stored value may change its type.
  invoke(3, {me, Value::String("kept")});
  EXPECT_EQ(invoke(2, {me}).AsString(), "kept");
  EXPECT_TRUE(invoke(9, {me}).IsVoid());  // an unknown selector does nothing
  EXPECT_EQ(invoke(2, {me}).AsString(), "kept");
  // A global the engine writes lands in the host that gave the services.
  invoke(4, {Value::String("1")});
  // The preceding call is made for this effect on host_, and its returned value is ignored.
  EXPECT_FALSE(host_.GlobalText("gDBGlobalPtr1030").empty());
  EXPECT_EQ(invoke(4, {Value::String("2")}).AsString(), "0");
  // The interface object holds its owner, so it is released before the instance is destroyed.
  scripting->ops->Release(scripting);
  object.Destroy();  // releases the stored value: the leak sanitizer checks it
  EXPECT_EQ(allocator_.live, 0);
}

// The registration cache and entry dictionary of a host, recording what is stored.
struct RecordingCache {
  // Must stay first, as the cache callback casts its self pointer directly to the RecordingCache.
  TwRegistryCache cache;
  // Not the first member, so its callback has to subtract this field's offset to find the
  // enclosing object.
  TwDict entry;
  // The code the cache gives when asked for an entry; anything but TW_OK also withholds the entry.
  TwResult answer = TW_OK;
  TwGuid classId = {};
  TwGuid iid = {};
  int puts = 0;
  int32_t type = 0;
  // Starts at -1 so that a stored length of 0 can be told from no store at all.
  int32_t length = -1;
  std::string key;
  std::string text;

  RecordingCache() {
    static const TwRegistryCacheOps cacheOps = {[](TwRegistryCache* self, TwDict*,
                                                   const TwGuid* classId, const TwGuid* iid,
                                                   TwDict** entry) -> TwResult {
      auto* recording = reinterpret_cast<RecordingCache*>(self);
      // The identifiers are copied before the answer is looked at, so they are recorded for a
      // refused request too.
      recording->classId = *classId;
      recording->iid = *iid;
      *entry = recording->answer == TW_OK ? &recording->entry : nullptr;
      return recording->answer;
    }};
    static const TwDictOps dictOps = {[](TwDict* self, int32_t type, const void* data,
                                         int32_t length, const char* key) -> TwResult {
      // self points at `entry` inside the object; stepping back by that field's offset gives the
      // start of the RecordingCache.
      auto* recording = reinterpret_cast<RecordingCache*>(reinterpret_cast<char*>(self) -
                                                          offsetof(RecordingCache, entry));
      ++recording->puts;
      recording->type = type;
      recording->length = length;
      recording->key = key;
      // Read up to the terminating zero byte, not by `length`: the plug-in passes 0 for it, and
      // the text must therefore be zero-terminated.
      recording->text = static_cast<const char*>(data);
      return TW_OK;
    }};
    cache.ops = &cacheOps;
    entry.ops = &dictOps;
  }
};

// Register asks the cache for an entry under the class and the scripting interface, then stores
// the message table there in a single put.
TEST_F(PluginLibraryTest, RegisterStoresTheMessageTable) {
  TestObject object(library_, services_.callback(), &allocator_.face);
  ASSERT_EQ(object.Create(), TW_OK);
  auto* registration = object.Get<TwRegistration>(TW_IID_REGISTRATION);
  ASSERT_NE(registration, nullptr);
  RecordingCache recording;
  // The null is the dictionary argument, which the recording cache ignores.
  EXPECT_EQ(registration->ops->Register(registration, &recording.cache, nullptr), TW_OK);
  EXPECT_TRUE(Same(&recording.classId, TW_CLSID_TARNWICK));
  EXPECT_TRUE(Same(&recording.iid, TW_IID_SCRIPTING));
  EXPECT_EQ(recording.puts, 1);
  EXPECT_EQ(recording.type, 9);
  EXPECT_EQ(recording.length, 0);
  EXPECT_EQ(recording.key, "msgTable");
  EXPECT_EQ(recording.text,
            "xtra Tarnwick\n"
            "new object me\n"
            "forget object me\n"
            "getv object me --> any\n"
            "setv object me, any object\n"
            "-- TWXtra --\n"
            "*Tarnwick * -- Tarnwick entry call\n");

  // The cache's failure code comes back, and nothing is stored.
  RecordingCache refusing;
  refusing.answer = static_cast<TwResult>(0x80040002u);
  EXPECT_EQ(registration->ops->Register(registration, &refusing.cache, nullptr),
            static_cast<TwResult>(0x80040002u));
  // With no entry given out there is nowhere to store, so Register must stop at the cache's code
  // and not use the null entry.
  EXPECT_EQ(refusing.puts, 0);
  registration->ops->Release(registration);
  object.Destroy();
}

}  // namespace
}  // namespace tarnwick
