#include "host/host_globals.h"

#include <cstdio>
#include <cstring>

#include "host/engine_state.h"
#include "host/script_entry.h"
#include "storage/block.h"

namespace tarnwick {

uint32_t hostGlobalWrites = 0;

namespace {

// In the order of EngineGlobal.
constexpr const char* kEngineGlobalNames[kEngineGlobalCount] = {
    "gDBErrorFlag", kEnginePointerGlobal, "gDBWorldSort",  "gDBSortOrder",
    "gDBWorldCase", "gDBWorldUpper",      "gDBWorldLower",
};

// The host of the running call and the symbol of a global in it; host null without a current
// script object.
struct GlobalTarget {
  HostServices* host = nullptr;
  HostSymbol symbol = -1;
};

GlobalTarget TargetOf(const char* name) {
  ScriptInstance* instance = CurrentScriptObject();
  if (instance == nullptr || instance->services == nullptr) return {};
  return {instance->services, instance->services->SymbolOf(name)};
}

GlobalTarget TargetOf(EngineGlobal global) {
  ScriptInstance* instance = CurrentScriptObject();
  if (instance == nullptr || instance->services == nullptr) return {};
  const auto slot = static_cast<int>(global);
  if (!instance->engineSymbolKnown[slot]) {
    const HostSymbol symbol = instance->services->SymbolOf(kEngineGlobalNames[slot]);
    // A failed lookup (the host out of memory) is not kept: the next use asks again.
    if (symbol < 0) return {instance->services, symbol};
    instance->engineSymbols[slot] = symbol;
    instance->engineSymbolKnown[slot] = true;
  }
  return {instance->services, instance->engineSymbols[slot]};
}

// The text form of a value the caller holds. A string's text stops at its first NUL byte unless
// `whole`, where every byte of it counts (a world case table may map a character to NUL).
void ValueText(HostServices* host, HostValue value, HostText* text, bool whole = false) {
  text->Reserve(0);
  switch (host->KindOf(value)) {
    case kHostInteger: {
      // NumberToText of the 32-bit integer.
      int n = std::snprintf(text->data(), 128, "%d", static_cast<int>(host->IntegerOf(value)));
      text->SetLength(n);
      break;
    }
    case kHostString: {
      int32_t length = host->TextLengthOf(value);
      if (length > 0 && text->Reserve(length)) {
        host->TextOf(value, text->data(), length);
        text->SetLength(whole ? length : static_cast<int32_t>(std::strlen(text->data())));
      }
      break;
    }
    case kHostFloat: {
      int n = std::snprintf(text->data(), 128, "%G", host->RealOf(value));
      text->SetLength(n);
      break;
    }
    default:
      break;
  }
}

void ReadGlobal(const GlobalTarget& target, HostText* text, bool whole = false) {
  text->Reserve(0);
  if (target.host == nullptr) return;
  HostValue value = target.host->GlobalValue(target.symbol);
  ValueText(target.host, value, text, whole);
  target.host->Release(value);
}

int32_t GlobalLength(const GlobalTarget& target) {
  if (target.host == nullptr) return 0;
  HostServices* host = target.host;
  HostValue value = host->GlobalValue(target.symbol);
  int32_t length = 0;
  switch (host->KindOf(value)) {
    case kHostInteger:
    case kHostFloat:
      length = 1;  // a number always has a non-empty text
      break;
    case kHostString:
      length = host->TextLengthOf(value);
      if (length > 0) {
        // A string whose first byte is NUL reads as the empty text.
        HostText text;
        ValueText(host, value, &text);
        length = text.length();
      }
      break;
    default:
      break;
  }
  host->Release(value);
  return length;
}

void WriteGlobal(const GlobalTarget& target, const char* text, int32_t length) {
  ++hostGlobalWrites;
  if (target.host == nullptr) return;
  // The engine record the global named is no longer known once the engine writes it (under
  // any spelling of its name: the symbols are the host's).
  ScriptInstance* instance = CurrentScriptObject();
  const auto pointer = static_cast<int>(EngineGlobal::kEnginePointer);
  if (instance->engineSymbolKnown[pointer] && instance->engineSymbols[pointer] == target.symbol)
    instance->knownEngineRecord = nullptr;
  HostValue value = target.host->NewString(text, length);
  target.host->SetGlobal(target.symbol, value);
  target.host->Release(value);
}

}  // namespace

void ReadHostGlobal(const char* name, HostText* text) noexcept {
  ReadGlobal(TargetOf(name), text);
}

void ReadHostGlobal(EngineGlobal global, HostText* text) noexcept {
  ReadGlobal(TargetOf(global), text);
}

void ReadHostGlobalBytes(EngineGlobal global, HostText* text) noexcept {
  ReadGlobal(TargetOf(global), text, true);
}

int32_t HostGlobalLength(const char* name) noexcept {
  return GlobalLength(TargetOf(name));
}

int32_t HostGlobalLength(EngineGlobal global) noexcept {
  return GlobalLength(TargetOf(global));
}

void WriteHostGlobal(const char* name, const char* text, int32_t length) noexcept {
  WriteGlobal(TargetOf(name), text, length);
}

void WriteHostGlobal(EngineGlobal global, const char* text, int32_t length) noexcept {
  WriteGlobal(TargetOf(global), text, length);
}

void WriteHostGlobal(const char* name, const char* text) noexcept {
  WriteHostGlobal(name, text, static_cast<int32_t>(std::strlen(text)));
}

}  // namespace tarnwick
