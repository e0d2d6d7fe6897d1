/*
 * Resolves pool numbers to item addresses, asserting that the pool holds them, and finds the two
 * texts inside an index's name block.
 */
#include "index/index_slot.h"

#include <cstring>

#include "storage/engine_variables.h"
#include "util/assert.h"

namespace tarnwick {

IndexSlot* IndexAt(int16_t index) noexcept {
  TW_ASSERT(PoolHolds(engine.indexPool, index));
  return PoolItem<IndexSlot>(engine.indexPool, index);
}

PageBuffer* PageAt(int16_t buffer) noexcept {
  TW_ASSERT(PoolHolds(engine.pagePool, buffer));
  return PoolItem<PageBuffer>(engine.pagePool, buffer);
}

const char* IndexIdentity(const IndexSlot* slot) noexcept {
  return slot->fileName != nullptr ? slot->fileName : "";
}

const char* IndexDiskPath(const IndexSlot* slot) noexcept {
  if (slot->fileName == nullptr) return "";
  // Skips the identity and its NUL: after "A.NDX" (5 characters) the path starts at byte 6.
  return slot->fileName + std::strlen(slot->fileName) + 1;
}

}  // namespace tarnwick
