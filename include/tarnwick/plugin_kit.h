/* Tarnwick plug-in interface kit: the plain C layouts through which a host and the engine's
 * plug-in library (libtarnwick_xtra.so, tarnwick_xtra.dll on Windows) talk to each other.
 *
 * The library describes one class with two interfaces: a registration interface, through
 * which the host learns the script vocabulary (the message table), and a scripting interface
 * whose one operation, Invoke, receives every script call. Interface objects are reference
 * counted; an object is a pointer to a table of operations, the first three of which are
 * always query interface, add reference and release.
 *
 * A host:
 *   1. loads the library and looks up the five entry points named TW_EXPORT_*;
 *   2. walks the class information (TwGetClassInfoFn), asks the class's registration
 *      interface to Register, and reads the message table stored under "msgTable";
 *   3. for every instance, asks TwGetClassFormFn for the instance size and the create and
 *      destroy operations, allocates a TwObject with that much zeroed instance data, runs
 *      create, and obtains the scripting interface with TwGetInterfaceFn;
 *   4. sends script calls through TwScripting's Invoke;
 *   5. releases the interfaces, runs destroy, frees the object, and unloads the library once
 *      TwCanUnloadNowFn answers TW_OK.
 * The host offers its own services (values, globals) as interfaces that the instance requests
 * from the host's callback object at creation.
 */
#ifndef TARNWICK_PLUGIN_KIT_H
#define TARNWICK_PLUGIN_KIT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Interface operations, instance operations and the exported entry points use the platform's
 * COM calling convention: __stdcall on 32-bit Windows, the C convention everywhere else. */
#if defined(_WIN32) && !defined(_WIN64)
#define TW_CALL __stdcall
#else
#define TW_CALL
#endif

#if defined(__GNUC__)
#define TW_KIT_UNUSED __attribute__((unused))
#else
#define TW_KIT_UNUSED
#endif

/* ---- Results ---------------------------------------------------------------------------- */

/* 0 for success; failures are the codes below (their bit patterns are given in hex). */
typedef int32_t TwResult;

#define TW_OK ((TwResult)0)
#define TW_E_OUT_OF_MEMORY ((TwResult)0x80040002u)
#define TW_E_CANNOT_UNLOAD ((TwResult)0x80040003u) /* interface objects are still alive */
#define TW_E_NO_INTERFACE ((TwResult)0x80040004u)
#define TW_E_UNKNOWN_CLASS ((TwResult)0x80040005u)

/* ---- Identifiers ------------------------------------------------------------------------ */

/* A 16-byte identifier, written {data1-data2-data3-data4[0..1]-data4[2..7]} in hex. */
typedef struct TwGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} TwGuid;

/* The engine's class. */
static const TwGuid TW_CLSID_TARNWICK TW_KIT_UNUSED = {
    0x5d1c7a40, 0x2f6b, 0x4e19, {0x9a, 0x3e, 0x71, 0x0b, 0xd4, 0x58, 0xc2, 0x16}};

/* Carried in the interface fields of a class's own class-information entry. */
static const TwGuid TW_IID_CLASS_ENTRY TW_KIT_UNUSED = {
    0x00000001, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

/* The two interfaces of a plug-in class. */
static const TwGuid TW_IID_SCRIPTING TW_KIT_UNUSED = {
    0x5d1c7a41, 0x2f6b, 0x4e19, {0x9a, 0x3e, 0x71, 0x0b, 0xd4, 0x58, 0xc2, 0x16}};
static const TwGuid TW_IID_REGISTRATION TW_KIT_UNUSED = {
    0x5d1c7a42, 0x2f6b, 0x4e19, {0x9a, 0x3e, 0x71, 0x0b, 0xd4, 0x58, 0xc2, 0x16}};

/* The host interfaces an instance requests from the host's callback object when it is
 * created, in the order it requests them. The value and player services are the ones the
 * engine uses; the five reserved ones are requested, held and released without use, so a host
 * may refuse them. */
#define TW_HOST_INTERFACE_COUNT 7
static const TwGuid TW_IID_VALUE_SERVICES TW_KIT_UNUSED = {
    0x5d1c7a50, 0x2f6b, 0x4e19, {0x9a, 0x3e, 0x71, 0x0b, 0xd4, 0x58, 0xc2, 0x16}};
static const TwGuid TW_IID_PLAYER_SERVICES TW_KIT_UNUSED = {
    0x5d1c7a51, 0x2f6b, 0x4e19, {0x9a, 0x3e, 0x71, 0x0b, 0xd4, 0x58, 0xc2, 0x16}};
static const TwGuid TW_IID_RESERVED_1 TW_KIT_UNUSED = {
    0x5d1c7a52, 0x2f6b, 0x4e19, {0x9a, 0x3e, 0x71, 0x0b, 0xd4, 0x58, 0xc2, 0x16}};
static const TwGuid TW_IID_RESERVED_2 TW_KIT_UNUSED = {
    0x5d1c7a53, 0x2f6b, 0x4e19, {0x9a, 0x3e, 0x71, 0x0b, 0xd4, 0x58, 0xc2, 0x16}};
static const TwGuid TW_IID_RESERVED_3 TW_KIT_UNUSED = {
    0x5d1c7a54, 0x2f6b, 0x4e19, {0x9a, 0x3e, 0x71, 0x0b, 0xd4, 0x58, 0xc2, 0x16}};
static const TwGuid TW_IID_RESERVED_4 TW_KIT_UNUSED = {
    0x5d1c7a55, 0x2f6b, 0x4e19, {0x9a, 0x3e, 0x71, 0x0b, 0xd4, 0x58, 0xc2, 0x16}};
static const TwGuid TW_IID_RESERVED_5 TW_KIT_UNUSED = {
    0x5d1c7a56, 0x2f6b, 0x4e19, {0x9a, 0x3e, 0x71, 0x0b, 0xd4, 0x58, 0xc2, 0x16}};

/* ---- Counted objects -------------------------------------------------------------------- */

/* Any interface object: a pointer to its operations, whose first three are these. Add
 * reference and release answer the object's new count. */
typedef struct TwUnknown TwUnknown;
typedef struct TwUnknownOps {
  TwResult(TW_CALL* QueryInterface)(TwUnknown* self, const TwGuid* iid, void** out);
  uint32_t(TW_CALL* AddRef)(TwUnknown* self);
  uint32_t(TW_CALL* Release)(TwUnknown* self);
} TwUnknownOps;
struct TwUnknown {
  const TwUnknownOps* ops;
};

/* ---- Host values and services ----------------------------------------------------------- */

/* A host value: opaque to the plug-in, reference counted by the host. */
typedef struct TwValueRecord* TwValue;
typedef int32_t TwSymbol;

/* Value kinds the engine distinguishes; every other kind reads as an empty text. */
#define TW_KIND_INTEGER 1
#define TW_KIND_STRING 3
#define TW_KIND_FLOAT 6

/* Value services (TW_IID_VALUE_SERVICES). Every operation is taken to succeed. */
typedef struct TwValueServices TwValueServices;
typedef struct TwValueServicesOps {
  TwResult(TW_CALL* QueryInterface)(TwValueServices* self, const TwGuid* iid, void** out);
  uint32_t(TW_CALL* AddRef)(TwValueServices* self);
  uint32_t(TW_CALL* Release)(TwValueServices* self);
  /* The symbol under which a global of that name is kept. */
  TwSymbol(TW_CALL* SymbolOf)(TwValueServices* self, const char* name);
  int32_t(TW_CALL* KindOf)(TwValueServices* self, TwValue value);
  int32_t(TW_CALL* IntegerOf)(TwValueServices* self, TwValue value);
  double(TW_CALL* RealOf)(TwValueServices* self, TwValue value);
  /* Length L of the value's text form, terminator excluded. */
  int32_t(TW_CALL* TextLengthOf)(TwValueServices* self, TwValue value);
  /* Writes at most `length` bytes of the text form and a NUL into a buffer of length + 2. */
  void(TW_CALL* TextOf)(TwValueServices* self, TwValue value, char* buffer, int32_t length);
  /* New values carry one reference for the caller. NewString copies `length` bytes. */
  TwValue(TW_CALL* NewString)(TwValueServices* self, const char* text, int32_t length);
  TwValue(TW_CALL* NewInteger)(TwValueServices* self, int32_t number);
  void(TW_CALL* AddValueRef)(TwValueServices* self, TwValue value);
  void(TW_CALL* ReleaseValue)(TwValueServices* self, TwValue value);
} TwValueServicesOps;
struct TwValueServices {
  const TwValueServicesOps* ops;
};

/* Player services (TW_IID_PLAYER_SERVICES): the host's global variables. */
typedef struct TwPlayerServices TwPlayerServices;
typedef struct TwPlayerServicesOps {
  TwResult(TW_CALL* QueryInterface)(TwPlayerServices* self, const TwGuid* iid, void** out);
  uint32_t(TW_CALL* AddRef)(TwPlayerServices* self);
  uint32_t(TW_CALL* Release)(TwPlayerServices* self);
  /* A new reference to the global's value; a void value when it was never set. */
  TwValue(TW_CALL* GlobalValue)(TwPlayerServices* self, TwSymbol symbol);
  /* The global holds the value; the host takes its own reference. */
  void(TW_CALL* SetGlobal)(TwPlayerServices* self, TwSymbol symbol, TwValue value);
  /* The call interface that Invoke holds while it runs (released through its own ops). A
   * failure code here makes Invoke answer that code and do nothing else. */
  TwResult(TW_CALL* AcquireCallInterface)(TwPlayerServices* self, TwUnknown** out);
} TwPlayerServicesOps;
struct TwPlayerServices {
  const TwPlayerServicesOps* ops;
};

/* Globals version (optional): asked of the player services through their QueryInterface. Its
 * Counter is the address of a count that the host moves on whenever the value of any of its
 * globals changes, so that equal counts at two moments prove that no global changed in between.
 * The address stays valid for as long as the player services do. A host that keeps no such
 * count refuses the request, and the engine then reads each global it needs on every call. */
static const TwGuid TW_IID_GLOBALS_VERSION TW_KIT_UNUSED = {
    0x5d1c7a60, 0x2f6b, 0x4e19, {0x9a, 0x3e, 0x71, 0x0b, 0xd4, 0x58, 0xc2, 0x16}};
typedef struct TwGlobalsVersion TwGlobalsVersion;
typedef struct TwGlobalsVersionOps {
  TwResult(TW_CALL* QueryInterface)(TwGlobalsVersion* self, const TwGuid* iid, void** out);
  uint32_t(TW_CALL* AddRef)(TwGlobalsVersion* self);
  uint32_t(TW_CALL* Release)(TwGlobalsVersion* self);
  const uint32_t*(TW_CALL* Counter)(TwGlobalsVersion* self);
} TwGlobalsVersionOps;
struct TwGlobalsVersion {
  const TwGlobalsVersionOps* ops;
};

/* ---- The host's allocator and callback object -------------------------------------------- */

typedef struct TwAllocator TwAllocator;
typedef struct TwAllocatorOps {
  TwResult(TW_CALL* QueryInterface)(TwAllocator* self, const TwGuid* iid, void** out);
  uint32_t(TW_CALL* AddRef)(TwAllocator* self);
  uint32_t(TW_CALL* Release)(TwAllocator* self);
  /* `size` zeroed bytes, suitably aligned for any type; NULL when there is no memory. */
  void*(TW_CALL* Alloc)(TwAllocator* self, size_t size);
  void(TW_CALL* Free)(TwAllocator* self, void* block);
} TwAllocatorOps;
struct TwAllocator {
  const TwAllocatorOps* ops;
};

/* The host's callback object: its QueryInterface is the interface request by identifier
 * through which an instance obtains the host's services. */
typedef TwUnknown TwHostCallback;

/* ---- Instances -------------------------------------------------------------------------- */

/* The outer instance, made by the host. Its ops are the instance's own reference counting and
 * interface lookup (the host answers QueryInterface through TwGetInterfaceFn); interface
 * objects pass QueryInterface on to it and hold a reference to it while they live. */
typedef struct TwObject TwObject;
typedef struct TwObjectOps {
  TwResult(TW_CALL* QueryInterface)(TwObject* self, const TwGuid* iid, void** out);
  uint32_t(TW_CALL* AddRef)(TwObject* self);
  uint32_t(TW_CALL* Release)(TwObject* self);
} TwObjectOps;
struct TwObject {
  const TwObjectOps* ops;
  TwHostCallback* callback; /* the host's callback object */
  TwAllocator* allocator;   /* allocates the instance's interface objects */
  void* instanceData;       /* zeroed, of the size the class form gives; owned by the host */
};

typedef TwResult(TW_CALL* TwCreateInstanceFn)(TwObject* object);
typedef void(TW_CALL* TwDestroyInstanceFn)(TwObject* object);

/* ---- Scripting interface (TW_IID_SCRIPTING) --------------------------------------------- */

/* One script call. For a global handler args[0] is the first script argument; for an
 * instance method args[0] is the object itself ("me"). Invoke may put a new value into
 * `result`; the host owns it afterwards. */
typedef struct TwCallRecord {
  int32_t selector; /* the handler's position in the message table, counted from 0 */
  TwValue result;
  int32_t argCount;
  TwValue* args;
} TwCallRecord;

typedef struct TwScripting TwScripting;
typedef struct TwScriptingOps {
  TwResult(TW_CALL* QueryInterface)(TwScripting* self, const TwGuid* iid, void** out);
  uint32_t(TW_CALL* AddRef)(TwScripting* self);
  uint32_t(TW_CALL* Release)(TwScripting* self);
  /* TW_OK, or the host's failure code when the call interface cannot be obtained. */
  TwResult(TW_CALL* Invoke)(TwScripting* self, TwCallRecord* call);
} TwScriptingOps;
struct TwScripting {
  const TwScriptingOps* ops;
};

/* ---- Registration interface (TW_IID_REGISTRATION) --------------------------------------- */

/* Entry types of a registry dictionary. */
#define TW_DICT_TYPE_MESSAGE_TABLE 9
/* The key under which the message table is stored. */
#define TW_MESSAGE_TABLE_KEY "msgTable"

/* A dictionary of typed entries. Put copies `length` bytes of `data`, or with length 0 the
 * NUL-terminated text at `data`. */
typedef struct TwDict TwDict;
typedef struct TwDictOps {
  TwResult(TW_CALL* Put)(TwDict* self, int32_t type, const void* data, int32_t length,
                         const char* key);
} TwDictOps;
struct TwDict {
  const TwDictOps* ops;
};

/* The host's registration cache: one dictionary per (class, interface). */
typedef struct TwRegistryCache TwRegistryCache;
typedef struct TwRegistryCacheOps {
  TwResult(TW_CALL* AddRegistryEntry)(TwRegistryCache* self, TwDict* pluginDict,
                                      const TwGuid* classId, const TwGuid* iid, TwDict** entry);
} TwRegistryCacheOps;
struct TwRegistryCache {
  const TwRegistryCacheOps* ops;
};

typedef struct TwRegistration TwRegistration;
typedef struct TwRegistrationOps {
  TwResult(TW_CALL* QueryInterface)(TwRegistration* self, const TwGuid* iid, void** out);
  uint32_t(TW_CALL* AddRef)(TwRegistration* self);
  uint32_t(TW_CALL* Release)(TwRegistration* self);
  /* Stores the class's message table into the cache entry for (class, TW_IID_SCRIPTING). */
  TwResult(TW_CALL* Register)(TwRegistration* self, TwRegistryCache* cache, TwDict* pluginDict);
} TwRegistrationOps;
struct TwRegistration {
  const TwRegistrationOps* ops;
};

/* ---- Class information ------------------------------------------------------------------ */

/* One entry per class and per interface of a class; a class's own entry carries
 * TW_IID_CLASS_ENTRY, version 1, in its interface fields. The table ends with an entry whose
 * class and interface identifiers are all zero. */
typedef struct TwClassInfo {
  TwGuid classId;
  uint32_t classVersion;
  TwGuid interfaceId;
  uint32_t interfaceVersion;
} TwClassInfo;

/* ---- Exported entry points -------------------------------------------------------------- */

#define TW_EXPORT_GET_CLASS_FORM "DllGetClassForm"
#define TW_EXPORT_GET_INTERFACE "DllGetInterface"
#define TW_EXPORT_GET_CLASS_INFO "DllGetClassInfo"
#define TW_EXPORT_CAN_UNLOAD_NOW "DllCanUnloadNow"
#define TW_EXPORT_GET_CLASS_OBJECT "DllGetClassObject"

/* TW_OK and the three outputs for the library's class; TW_E_UNKNOWN_CLASS (nothing filled)
 * for any other. */
typedef TwResult(TW_CALL* TwGetClassFormFn)(const TwGuid* classId, uint32_t* instanceSize,
                                            TwCreateInstanceFn* create,
                                            TwDestroyInstanceFn* destroy);
/* Creates an interface object of the outer instance: the create operation's result, or
 * TW_E_NO_INTERFACE when the class has no such interface. */
typedef TwResult(TW_CALL* TwGetInterfaceFn)(TwObject* outer, const TwGuid* classId,
                                            const TwGuid* iid, void** out);
/* A class-information table allocated with `allocator` (the host frees it with the same);
 * TW_E_OUT_OF_MEMORY when it cannot be allocated. */
typedef TwResult(TW_CALL* TwGetClassInfoFn)(TwAllocator* allocator, TwClassInfo** table);
/* TW_OK when no interface object is alive, else TW_E_CANNOT_UNLOAD. */
typedef TwResult(TW_CALL* TwCanUnloadNowFn)(void);
/* Not used by this kit: always TW_E_UNKNOWN_CLASS. */
typedef TwResult(TW_CALL* TwGetClassObjectFn)(const TwGuid* classId, const TwGuid* iid, void** out);

#ifdef __cplusplus
}
#endif

#endif
