// The engine's only view of its host: symbols, value kinds and conversions, reference counting,
// and the global variables. The engine calls it only through ReadHostGlobal/WriteHostGlobal
// (host_globals.h) and the script entry (script_entry.h); any host offering these operations
// can stand in for the original authoring tool.
#pragma once

#include <cstdint>

namespace tarnwick {

// A host value is opaque to the engine; the host defines the record behind the handle.
struct HostValueRecord;
using HostValue = HostValueRecord*;
using HostSymbol = int32_t;

// Value kinds the engine distinguishes; every other kind reads as an empty text.
enum HostValueKind : int32_t {
  kHostVoid = 0,
  kHostInteger = 1,
  kHostSymbolKind = 2,
  kHostString = 3,
  kHostFloat = 6,
  kHostList = 7,
  kHostObject = 8,
};

class HostServices {
 public:
  virtual ~HostServices() = default;

  // Value services.
  virtual HostSymbol SymbolOf(const char* name) noexcept = 0;
  virtual int32_t KindOf(HostValue value) noexcept = 0;
  virtual int32_t IntegerOf(HostValue value) noexcept = 0;
  virtual double RealOf(HostValue value) noexcept = 0;
  // Length L of the value's text form, terminator excluded.
  virtual int32_t TextLengthOf(HostValue value) noexcept = 0;
  // Writes the NUL-terminated text form into a buffer of at least length + 2 bytes.
  virtual void TextOf(HostValue value, char* buffer, int32_t length) noexcept = 0;
  virtual HostValue NewString(const char* text, int32_t length) noexcept = 0;
  virtual HostValue NewInteger(int32_t number) noexcept = 0;
  virtual void AddRef(HostValue value) noexcept = 0;
  virtual void Release(HostValue value) noexcept = 0;

  // Player services. GlobalValue answers a new reference (a void value when never set);
  // SetGlobal takes its own reference.
  virtual HostValue GlobalValue(HostSymbol symbol) noexcept = 0;
  virtual void SetGlobal(HostSymbol symbol, HostValue value) noexcept = 0;
  // The call interface requested at the start of every Invoke: 0 or the host's failure code.
  virtual int32_t AcquireCallInterface() noexcept = 0;
  virtual void ReleaseCallInterface() noexcept = 0;
  // The host's count of changes to its globals' values (see TW_IID_GLOBALS_VERSION), valid as
  // long as the services are; null for a host that keeps none.
  virtual const uint32_t* GlobalsVersion() noexcept { return nullptr; }
};

}  // namespace tarnwick
