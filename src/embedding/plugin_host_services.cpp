/*
 * Turns the kit's C-style calls into calls on one HostServices. An instance starts from the
 * callback and asks it for the value or player services. Each function casts its self pointer back
 * to the face struct around it and finds the host there, while FromKit and ToKit convert values on
 * the way in and out. The player services lead on to the call interface, whose release ends a
 * call, and to the globals version. The faces point at one another inside one KitHostInterfaces,
 * so that object must stay in place while an instance uses them.
 */
#include "embedding/plugin_host_services.h"

#include <cstring>

#include "host/plugin_services.h"

namespace tarnwick {

namespace {

using ValueFace = KitHostInterfaces::ValueFace;
using PlayerFace = KitHostInterfaces::PlayerFace;
using CallInterfaceFace = KitHostInterfaces::CallInterfaceFace;
using CallbackFace = KitHostInterfaces::CallbackFace;
using GlobalsVersionFace = KitHostInterfaces::GlobalsVersionFace;

HostServices* HostOf(TwValueServices* self) {
  // Valid because the kit's view is the first member of the face, so both have the same address.
  return reinterpret_cast<ValueFace*>(self)->host;
}

HostServices* HostOf(TwPlayerServices* self) {
  return reinterpret_cast<PlayerFace*>(self)->host;
}

// A template, so that each operation table gets a function with its own self type and needs no
// function cast.
template <typename Face>
TwResult TW_CALL NoInterface(Face*, const TwGuid*, void** out) {
  if (out != nullptr) *out = nullptr;
  return TW_E_NO_INTERFACE;
}

// The faces live exactly as long as the host that owns them, which outlives every instance
// it makes; counting references to them would guard nothing.
template <typename Face>
uint32_t TW_CALL StaticAddRef(Face*) {
  return 1;
}

// Answers 1 and not 0, so that a plug-in reading the count does not take the face for destroyed.
template <typename Face>
uint32_t TW_CALL StaticRelease(Face*) {
  return 1;
}

TwSymbol TW_CALL SymbolOf(TwValueServices* self, const char* name) {
  return HostOf(self)->SymbolOf(name);
}

int32_t TW_CALL KindOf(TwValueServices* self, TwValue value) {
  return HostOf(self)->KindOf(FromKit(value));
}

int32_t TW_CALL IntegerOf(TwValueServices* self, TwValue value) {
  return HostOf(self)->IntegerOf(FromKit(value));
}

double TW_CALL RealOf(TwValueServices* self, TwValue value) {
  return HostOf(self)->RealOf(FromKit(value));
}

int32_t TW_CALL TextLengthOf(TwValueServices* self, TwValue value) {
  return HostOf(self)->TextLengthOf(FromKit(value));
}

void TW_CALL TextOf(TwValueServices* self, TwValue value, char* buffer, int32_t length) {
  HostOf(self)->TextOf(FromKit(value), buffer, length);
}

TwValue TW_CALL NewString(TwValueServices* self, const char* text, int32_t length) {
  return ToKit(HostOf(self)->NewString(text, length));
}

TwValue TW_CALL NewInteger(TwValueServices* self, int32_t number) {
  return ToKit(HostOf(self)->NewInteger(number));
}

void TW_CALL AddValueRef(TwValueServices* self, TwValue value) {
  HostOf(self)->AddRef(FromKit(value));
}

void TW_CALL ReleaseValue(TwValueServices* self, TwValue value) {
  HostOf(self)->Release(FromKit(value));
}

TwValue TW_CALL GlobalValue(TwPlayerServices* self, TwSymbol symbol) {
  return ToKit(HostOf(self)->GlobalValue(symbol));
}

void TW_CALL SetGlobal(TwPlayerServices* self, TwSymbol symbol, TwValue value) {
  HostOf(self)->SetGlobal(symbol, FromKit(value));
}

TwResult TW_CALL AcquireCallInterface(TwPlayerServices* self, TwUnknown** out) {
  // Checked before the host is asked: a call opened with nowhere to put the interface could never
  // be released.
  if (out == nullptr) return TW_E_NO_INTERFACE;
  *out = nullptr;
  auto* player = reinterpret_cast<PlayerFace*>(self);
  TwResult code = player->host->AcquireCallInterface();
  // On refusal the host's own code is passed on and the caller's pointer stays null, so a non-null
  // pointer means that a call was opened.
  if (code != TW_OK) return code;
  *out = player->callInterface;
  return TW_OK;
}

// Releasing the call interface ends the host's call.
uint32_t TW_CALL ReleaseCallInterface(TwUnknown* self) {
  // Each release reaches the host, and AddRef on this face is not counted. One successful
  // AcquireCallInterface must therefore be matched by exactly one Release, whatever extra
  // references were taken.
  reinterpret_cast<CallInterfaceFace*>(self)->host->ReleaseCallInterface();
  return 0;
}

bool Same(const TwGuid* a, const TwGuid& b) {
  return std::memcmp(a, &b, sizeof(TwGuid)) == 0;
}

TwResult TW_CALL PlayerQueryInterface(TwPlayerServices* self, const TwGuid* iid, void** out) {
  if (out == nullptr) return TW_E_NO_INTERFACE;
  *out = nullptr;
  auto* player = reinterpret_cast<PlayerFace*>(self);
  // The host is asked at the time of the request: a host that answers null for its counter gets
  // the interface refused, so GlobalsCounter is reached only through a host that had one.
  if (iid == nullptr || !Same(iid, TW_IID_GLOBALS_VERSION) ||
      player->host->GlobalsVersion() == nullptr) {
    return TW_E_NO_INTERFACE;
  }
  *out = &player->globalsVersion->face;
  return TW_OK;
}

const uint32_t* TW_CALL GlobalsCounter(TwGlobalsVersion* self) {
  // Hands on the host's pointer and not a copy of the count, so the plug-in can read the counter
  // again through it.
  return reinterpret_cast<GlobalsVersionFace*>(self)->host->GlobalsVersion();
}

TwResult TW_CALL CallbackQueryInterface(TwUnknown* self, const TwGuid* iid, void** out) {
  if (out == nullptr) return TW_E_NO_INTERFACE;
  *out = nullptr;
  if (iid == nullptr) return TW_E_NO_INTERFACE;
  auto* callback = reinterpret_cast<CallbackFace*>(self);
  // These two ids are the whole offer; with any other the pointer stays null. No reference is
  // counted, since the faces live as long as the host.
  if (Same(iid, TW_IID_VALUE_SERVICES)) {
    *out = &callback->values->face;
  } else if (Same(iid, TW_IID_PLAYER_SERVICES)) {
    *out = &callback->player->face;
  } else {
    return TW_E_NO_INTERFACE;
  }
  return TW_OK;
}

// The entries are matched to the table's members by position. KindOf, IntegerOf and TextLengthOf
// share one signature, as do AddValueRef and ReleaseValue, so swapping them would compile and call
// the wrong service.
const TwValueServicesOps kValueOps = {NoInterface<TwValueServices>,
                                      StaticAddRef<TwValueServices>,
                                      StaticRelease<TwValueServices>,
                                      SymbolOf,
                                      KindOf,
                                      IntegerOf,
                                      RealOf,
                                      TextLengthOf,
                                      TextOf,
                                      NewString,
                                      NewInteger,
                                      AddValueRef,
                                      ReleaseValue};
const TwPlayerServicesOps kPlayerOps = {PlayerQueryInterface,
                                        StaticAddRef<TwPlayerServices>,
                                        StaticRelease<TwPlayerServices>,
                                        GlobalValue,
                                        SetGlobal,
                                        AcquireCallInterface};
// The only table here whose Release does work.
const TwUnknownOps kCallInterfaceOps = {NoInterface<TwUnknown>, StaticAddRef<TwUnknown>,
                                        ReleaseCallInterface};
const TwGlobalsVersionOps kGlobalsVersionOps = {NoInterface<TwGlobalsVersion>,
                                                StaticAddRef<TwGlobalsVersion>,
                                                StaticRelease<TwGlobalsVersion>, GlobalsCounter};
const TwUnknownOps kCallbackOps = {CallbackQueryInterface, StaticAddRef<TwUnknown>,
                                   StaticRelease<TwUnknown>};

}  // namespace

// Only addresses are taken while the faces are linked, so the order of these assignments does not
// matter. All of them must be done before callback() is handed to a plug-in.
KitHostInterfaces::KitHostInterfaces(HostServices* host) noexcept {
  values_.face.ops = &kValueOps;
  values_.host = host;
  callInterface_.face.ops = &kCallInterfaceOps;
  callInterface_.host = host;
  player_.face.ops = &kPlayerOps;
  player_.host = host;
  // Kept in the player face because AcquireCallInterface and PlayerQueryInterface get nothing but
  // that face to start from.
  player_.callInterface = &callInterface_.face;
  player_.globalsVersion = &globalsVersion_;
  globalsVersion_.face.ops = &kGlobalsVersionOps;
  globalsVersion_.host = host;
  callback_.face.ops = &kCallbackOps;
  callback_.values = &values_;
  callback_.player = &player_;
}

}  // namespace tarnwick
