#include "host/engine_state.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/host_globals.h"

namespace tarnwick {

namespace {

// Every record this engine created and has not yet destroyed. RestoreEngineState accepts an
// address only when it is one of these: a script can write anything into gDBGlobalPtr1030, and
// the engine must never follow an address it did not make.
struct LiveRecord {
  EngineState state;
  LiveRecord* next = nullptr;
};
LiveRecord* liveRecords = nullptr;
LiveRecord* activeRecord = nullptr;  // last created or restored

void FormatAddress(const LiveRecord* record, char* out, size_t size) {
  std::snprintf(out, size, "%" PRIxPTR, reinterpret_cast<uintptr_t>(record));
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

}  // namespace

bool RestoreEngineState() noexcept {
  HostText text;
  ReadHostGlobal(EngineGlobal::kEnginePointer, &text);
  uintptr_t address = 0;
  if (!ParseAddress(text.data(), &address)) return false;
  LiveRecord* record = FindLiveRecord(address);
  if (record == nullptr) return false;
  activeRecord = record;
  engine = record->state;
  return true;
}

void SaveEngineState() noexcept {
  if (activeRecord != nullptr) activeRecord->state = engine;
}

bool CreateEngineRecord(bool replaceActive) noexcept {
  LiveRecord* record = new (std::nothrow) LiveRecord;
  if (record == nullptr) return false;
  if (replaceActive) DestroyEngineRecord();
  record->next = liveRecords;
  liveRecords = record;
  activeRecord = record;
  char address[32];
  FormatAddress(record, address, sizeof address);
  WriteHostGlobal(EngineGlobal::kEnginePointer, address,
                  static_cast<int32_t>(std::strlen(address)));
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
  delete activeRecord;
  activeRecord = nullptr;
}

}  // namespace tarnwick
