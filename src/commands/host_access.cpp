#include "commands/host_access.h"

#include <cstring>

#include "storage/block.h"

namespace tarnwick {

namespace {

// Before a host registers: every global reads as empty, writes go nowhere, and there is no
// state record to keep.
uint32_t noWrites = 0;
void NoText(HostText* text) noexcept {
  text->Reserve(0);
}
const HostAccess kNoHost = {
    [](const char*, HostText* text) noexcept { NoText(text); },
    [](EngineGlobal, HostText* text) noexcept { NoText(text); },
    [](EngineGlobal, HostText* text) noexcept { NoText(text); },
    [](const char*) noexcept -> int32_t { return 0; },
    [](EngineGlobal) noexcept -> int32_t { return 0; },
    [](const char*, const char*, int32_t) noexcept {},
    [](EngineGlobal, const char*, int32_t) noexcept {},
    &noWrites,
    []() noexcept { return false; },
    []() noexcept {},
    [](bool) noexcept { return false; },
    []() noexcept {},
    [](int16_t, bool) noexcept {},
};

}  // namespace

// Process-wide: the host layer registers its access before it dispatches a call.
const HostAccess* registeredHostAccess = &kNoHost;

HostText::~HostText() {
  FreeBlock(heap_);
}

bool HostText::Reserve(int32_t length) noexcept {
  if (length < 0) return false;
  if (length + 2 <= kInlineSize) {
    if (heap_ != nullptr) FreeBlock(heap_);
    heap_ = nullptr;
    inline_[0] = 0;
    length_ = 0;
    return true;
  }
  char* block = static_cast<char*>(AllocBytes(static_cast<size_t>(length) + 2));
  if (block == nullptr) return false;
  FreeBlock(heap_);
  heap_ = block;
  length_ = 0;
  return true;
}

void RegisterHostAccess(const HostAccess& access) noexcept {
  registeredHostAccess = &access;
}

void WriteGlobal(const char* name, const char* text) noexcept {
  Host().writeNamed(name, text, static_cast<int32_t>(std::strlen(text)));
}

}  // namespace tarnwick
