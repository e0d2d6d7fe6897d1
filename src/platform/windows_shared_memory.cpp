// Shared memory on Windows: not used yet. Every file counts as one whose pages are not shared,
// so the engine keeps no change record there and runs the locked protocol on every call.
#include "platform/platform_shared_memory.h"

#include <cstring>

namespace tarnwick::platform {

void* MapShared(NativeFile, size_t, bool) noexcept {
  return nullptr;
}

void UnmapShared(void*, size_t) noexcept {}

bool FileIdentity(NativeFile, uint64_t*, uint64_t*) noexcept {
  return false;
}

bool SharesPagesLocally(NativeFile) noexcept {
  return false;
}

void BootIdentity(uint8_t out[16]) noexcept {
  std::memset(out, 0, 16);
}

NativeFile OpenOrCreateShared(const char*, NativeFile, bool* writable) noexcept {
  *writable = false;
  return kNoNativeFile;
}

}  // namespace tarnwick::platform
