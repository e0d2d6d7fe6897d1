#include "storage/block.h"

#include <cstdlib>

#include "storage/engine_variables.h"
#include "util/error_code.h"

namespace tarnwick {

namespace {

// Countdown of the allocation seam: 0 off, otherwise the allocation that brings it to 0 fails.
int32_t failCountdown = 0;

// Every engine allocation ends here, so the seam and the -900 report live in one place.
void* ZeroFilled(size_t size) noexcept {
  if (failCountdown > 0 && --failCountdown == 0) {
    RecordError(kNoMemory);
    return nullptr;
  }
  void* block = std::calloc(1, size);
  if (block == nullptr) RecordError(kNoMemory);
  return block;
}

}  // namespace

void* ZeroAlloc(int16_t size) noexcept {
  // Sizes travel as signed 16-bit values: whatever reached 32,768 or more arrives negative
  // here. Refusing them (and 0) is what bounds the slot pools below 32,768 bytes.
  if (size <= 0) {
    RecordError(kNoMemory);
    return nullptr;
  }
  return ZeroFilled(static_cast<size_t>(size));
}

void* AllocBytes(size_t size) noexcept {
  // A zero-byte request still yields a distinct block, so nullptr always means failure.
  return ZeroFilled(size == 0 ? 1 : size);
}

void FreeBlock(void* block) noexcept {
  std::free(block);
}

void FailNthAllocation(int32_t n) noexcept {
  failCountdown = n > 0 ? n : 0;
}

}  // namespace tarnwick
