#include "host/engine_state.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/host_globals.h"
#include "host/script_entry.h"

namespace tarnwick {

namespace {

// Every record this engine created and has not yet destroyed. RestoreEngineState accepts an
// address only when it is one of these: a script can write anything into gDBGlobalPtr1030, and
// the engine must never follow an address it did not make.
struct LiveRecord {
  EngineState state;
  // What the engine's last error was (storage/error_cause.h). It is kept beside the state rather
  // than in it, so that restoring and saving copy only its address, state.cause, which always
  // names this record's own.
  ErrorCause cause;
  LiveRecord* next = nullptr;
};
LiveRecord* liveRecords = nullptr;
LiveRecord* activeRecord = nullptr;  // last created or restored

// The address text of activeRecord as this engine writes it into gDBGlobalPtr1030 (empty while
// there is none). A global that reads exactly so names the active record, which is live, without
// parsing it and searching the live records: the case of every call of a script that runs one
// engine.
char activeAddress[32] = {};
size_t activeAddressLength = 0;

void FormatAddress(const LiveRecord* record, char* out, size_t size) {
  std::snprintf(out, size, "%" PRIxPTR, reinterpret_cast<uintptr_t>(record));
}

void SetActiveRecord(LiveRecord* record) {
  activeRecord = record;
  activeAddressLength = 0;
  activeAddress[0] = 0;
  if (record == nullptr) return;
  FormatAddress(record, activeAddress, sizeof activeAddress);
  activeAddressLength = std::strlen(activeAddress);
}

// Reads the hexadecimal address text strictly: optional blanks, optional "0x", hex digits and
// nothing else. Anything else is no address.
bool ParseAddress(const char* text, uintptr_t* address) {
  while (*text == ' ' || *text == '\t')
    ++text;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  if (*text == 0) return false;
  uintptr_t value = 0;
  for (; *text != 0; ++text) {
    int digit;
    if (*text >= '0' && *text <= '9') {
      digit = *text - '0';
    } else if (*text >= 'a' && *text <= 'f') {
      digit = *text - 'a' + 10;
    } else if (*text >= 'A' && *text <= 'F') {
      digit = *text - 'A' + 10;
    } else {
      return false;
    }
    if (value > (UINTPTR_MAX >> 4)) return false;
    value = (value << 4) | static_cast<uintptr_t>(digit);
  }
  *address = value;
  return true;
}

LiveRecord* FindLiveRecord(uintptr_t address) {
  for (LiveRecord* r = liveRecords; r != nullptr; r = r->next) {
    if (reinterpret_cast<uintptr_t>(r) == address) return r;
  }
  return nullptr;
}

// The host's globals version for the current script object; null when it keeps none.
const uint32_t* CurrentGlobalsVersion(const ScriptInstance* instance) {
  return instance != nullptr && instance->services != nullptr ? instance->services->GlobalsVersion()
                                                              : nullptr;
}

void MakeActive(LiveRecord* record) {
  if (record != activeRecord) SetActiveRecord(record);
  static_cast<EngineState&>(engine) = record->state;
}

}  // namespace

bool RestoreEngineState() noexcept {
  ScriptInstance* instance = CurrentScriptObject();
  const uint32_t* version = CurrentGlobalsVersion(instance);
  if (version != nullptr && instance->knownEngineRecord != nullptr &&
      *version == instance->knownGlobalsVersion) {
    // The global's text is what it was, so it names the same address; the record there may
    // have gone since (another host's script can stop it), which the list tells.
    auto* known = static_cast<LiveRecord*>(instance->knownEngineRecord);
    if (known == activeRecord || FindLiveRecord(reinterpret_cast<uintptr_t>(known)) != nullptr) {
      MakeActive(known);
      return true;
    }
  }
  if (instance != nullptr) instance->knownEngineRecord = nullptr;
  HostText text;
  ReadHostGlobal(EngineGlobal::kEnginePointer, &text);
  LiveRecord* record = nullptr;
  if (activeAddressLength != 0 && static_cast<size_t>(text.length()) == activeAddressLength &&
      std::memcmp(text.data(), activeAddress, activeAddressLength) == 0) {
    record = activeRecord;
  } else {
    uintptr_t address = 0;
    if (!ParseAddress(text.data(), &address)) return false;
    record = FindLiveRecord(address);
    if (record == nullptr) return false;
  }
  if (version != nullptr) instance->knownEngineRecord = record;
  MakeActive(record);
  return true;
}

void SettleEngineState() noexcept {
  ScriptInstance* instance = CurrentScriptObject();
  const uint32_t* version = CurrentGlobalsVersion(instance);
  if (version != nullptr && instance->knownEngineRecord != nullptr)
    instance->knownGlobalsVersion = *version;
}

void SaveEngineState() noexcept {
  if (activeRecord == nullptr) return;
  activeRecord->state = engine;
  activeRecord->state.cause = &activeRecord->cause;
}

bool CreateEngineRecord(bool replaceActive) noexcept {
  LiveRecord* record = new (std::nothrow) LiveRecord;
  if (record == nullptr) return false;
  if (replaceActive) DestroyEngineRecord();
  record->state.cause = &record->cause;
  engine.cause = &record->cause;
  record->next = liveRecords;
  liveRecords = record;
  SetActiveRecord(record);
  WriteHostGlobal(EngineGlobal::kEnginePointer, activeAddress,
                  static_cast<int32_t>(activeAddressLength));
  return true;
}

void DestroyEngineRecord() noexcept {
  if (activeRecord == nullptr) return;
  for (LiveRecord** link = &liveRecords; *link != nullptr; link = &(*link)->next) {
    if (*link == activeRecord) {
      *link = activeRecord->next;
      break;
    }
  }
  // The working copy must not keep the address of the record's cause.
  if (engine.cause == &activeRecord->cause) engine.cause = nullptr;
  delete activeRecord;
  SetActiveRecord(nullptr);
}

}  // namespace tarnwick
