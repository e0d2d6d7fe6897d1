#include "storage/slot_pool.h"

#include <cstring>

#include "storage/block.h"
#include "storage/engine_variables.h"
#include "util/assert.h"
#include "util/error_code.h"

namespace tarnwick {

namespace {

// Header word offsets, counted back from item 0.
constexpr int kFreeHeadOffset = -8;
constexpr int kCapacityOffset = -6;
constexpr int kItemSizeOffset = -4;  // PoolItemSize (slot_pool.h) reads it inline
constexpr int kGrowByOffset = -2;

// Link words at the start of every item.
constexpr int kNextOffset = 0;
constexpr int kPrevOffset = 2;
constexpr int16_t kLinkBytes = 4;

// `prev` of an item on the free list. Chain members hold -1 or a real index there, so a free
// item is recognisable and a second PoolFree of it cannot corrupt the free list.
constexpr int16_t kFreeMark = -2;

int16_t GetWord(const uint8_t* at) noexcept {
  int16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void PutWord(uint8_t* at, int16_t value) noexcept {
  std::memcpy(at, &value, sizeof value);
}

void SetNext(PoolAddress pool, int16_t n, int16_t value) noexcept {
  PutWord(PoolItemAddress(pool, n) + kNextOffset, value);
}

void SetPrev(PoolAddress pool, int16_t n, int16_t value) noexcept {
  PutWord(PoolItemAddress(pool, n) + kPrevOffset, value);
}

bool IsItem(PoolAddress pool, int16_t n) noexcept {
  return n >= 0 && n < PoolCapacity(pool);
}

// With the invariant checks on, memory that a holder may still point into wrongly (an item
// just freed, the block a grown pool left) is filled with this byte first, so that a stale
// pointer reads nonsense and trips the first check it meets rather than working by luck.
// Sanitizer builds also report the freed block itself.
constexpr uint8_t kStaleByte = 0xDB;

void MarkStale([[maybe_unused]] uint8_t* bytes, [[maybe_unused]] size_t count) noexcept {
#if TW_ASSERTS_ON
  std::memset(bytes, kStaleByte, count);
#endif
}

// Block sizes are signed 16-bit: a sum of 32,768 or more cannot be a block. Sums that would
// wrap all the way round to a small positive value are refused as well, so a pool's block is
// never smaller than its header claims.
int16_t BlockSize(int32_t items, int32_t itemSize) noexcept {
  int32_t bytes = items * itemSize + kPoolHeaderSize;
  return bytes > INT16_MAX ? static_cast<int16_t>(-1) : static_cast<int16_t>(bytes);
}

// Puts items first..last-1 on the free list in index order; the last one points at `last`,
// which callers make the capacity (meaning "no free item").
void ThreadFreeItems(PoolAddress pool, int16_t first, int16_t last) noexcept {
  for (int32_t i = first; i < last; ++i) {
    SetNext(pool, static_cast<int16_t>(i), static_cast<int16_t>(i + 1));
    SetPrev(pool, static_cast<int16_t>(i), kFreeMark);
  }
}

// Replaces the pool's block by one with `growBy` more items. False, pool untouched, when
// the larger block cannot be had.
bool Grow(PoolAddress* pool) noexcept {
  PoolAddress old = *pool;
  int16_t capacity = PoolCapacity(old);
  int16_t itemSize = PoolItemSize(old);
  int32_t newCapacity = capacity + PoolGrowBy(old);
  if (newCapacity > INT16_MAX) {
    RecordError(kNoMemory);
    return false;
  }
  auto* block = static_cast<uint8_t*>(ZeroAlloc(BlockSize(newCapacity, itemSize)));
  if (block == nullptr) return false;
  std::memcpy(block, old - kPoolHeaderSize,
              static_cast<size_t>(capacity) * static_cast<size_t>(itemSize) + kPoolHeaderSize);
  MarkStale(old - kPoolHeaderSize,
            static_cast<size_t>(capacity) * static_cast<size_t>(itemSize) + kPoolHeaderSize);
  FreeBlock(old - kPoolHeaderSize);
  PoolAddress grown = block + kPoolHeaderSize;
  ThreadFreeItems(grown, capacity, static_cast<int16_t>(newCapacity));
  PutWord(grown + kCapacityOffset, static_cast<int16_t>(newCapacity));
  // The free list was empty: it now starts at the first new item.
  PutWord(grown + kFreeHeadOffset, capacity);
  *pool = grown;
  return true;
}

}  // namespace

bool PoolHolds(PoolAddress pool, int16_t n) noexcept {
  return pool != nullptr && IsItem(pool, n) && PoolPrev(pool, n) != kFreeMark;
}

int16_t PoolFreeHead(PoolAddress pool) noexcept {
  return GetWord(pool + kFreeHeadOffset);
}
int16_t PoolCapacity(PoolAddress pool) noexcept {
  return GetWord(pool + kCapacityOffset);
}
int16_t PoolGrowBy(PoolAddress pool) noexcept {
  return GetWord(pool + kGrowByOffset);
}

int16_t PoolNext(PoolAddress pool, int16_t n) noexcept {
  return GetWord(PoolItemAddress(pool, n) + kNextOffset);
}

int16_t PoolPrev(PoolAddress pool, int16_t n) noexcept {
  return GetWord(PoolItemAddress(pool, n) + kPrevOffset);
}

int16_t PoolCreate(PoolAddress* pool, int16_t count, int16_t size, int16_t increment) noexcept {
  if (count < 1) count = 1;
  // An item holds at least its two link words, or threading the free list would write past
  // the item (and, for the last one, past the block).
  if (size < kLinkBytes) size = kLinkBytes;
  if (increment < 1) increment = 1;
  auto* block = static_cast<uint8_t*>(ZeroAlloc(BlockSize(count, size)));
  if (block == nullptr) return kFailed;
  PoolAddress created = block + kPoolHeaderSize;
  PutWord(created + kFreeHeadOffset, 0);
  PutWord(created + kCapacityOffset, count);
  PutWord(created + kItemSizeOffset, size);
  PutWord(created + kGrowByOffset, increment);
  ThreadFreeItems(created, 0, count);
  *pool = created;
  return count;
}

int16_t PoolAllocate(PoolAddress* pool, int16_t owner) noexcept {
  if (*pool == nullptr ||
      (owner >= 0 && (!IsItem(*pool, owner) || PoolPrev(*pool, owner) == kFreeMark))) {
    RecordError(kInternalError);
    return kFailed;
  }
  int16_t head = PoolFreeHead(*pool);
  if ((head < 0 || head >= PoolCapacity(*pool)) && !Grow(pool)) return kFailed;
  PoolAddress items = *pool;
  int16_t n = PoolFreeHead(items);
  PutWord(items + kFreeHeadOffset, PoolNext(items, n));
  if (owner < 0) {
    SetNext(items, n, -1);
    SetPrev(items, n, -1);
  } else {
    int16_t after = PoolNext(items, owner);
    SetPrev(items, n, owner);
    SetNext(items, n, after);
    SetNext(items, owner, n);
    if (IsItem(items, after)) SetPrev(items, after, n);
  }
  std::memset(PoolItemAddress(items, n) + kLinkBytes, 0,
              static_cast<size_t>(PoolItemSize(items) - kLinkBytes));
  return n;
}

int16_t PoolFree(PoolAddress* pool, int16_t n) noexcept {
  PoolAddress items = *pool;
  if (items == nullptr || !IsItem(items, n) || PoolPrev(items, n) == kFreeMark) {
    RecordError(kInternalError);
    return -2;
  }
  int16_t next = PoolNext(items, n);
  int16_t prev = PoolPrev(items, n);
  if (IsItem(items, next)) SetPrev(items, next, prev);
  int16_t result;
  if (prev < 0) {
    result = next;
  } else {
    if (IsItem(items, prev)) SetNext(items, prev, next);
    result = prev;
  }
  // Last freed, first reused.
  SetNext(items, n, PoolFreeHead(items));
  MarkStale(PoolItemAddress(items, n) + kLinkBytes,
            static_cast<size_t>(PoolItemSize(items) - kLinkBytes));
  SetPrev(items, n, kFreeMark);
  PutWord(items + kFreeHeadOffset, n);
  return result < 0 ? static_cast<int16_t>(-1) : result;
}

void PoolFreeChain(PoolAddress* pool, int16_t n) noexcept {
  if (*pool == nullptr) return;
  // Each step frees one member and moves to a neighbour; a chain has at most `capacity`
  // members, so the bound only matters if links were ever damaged.
  for (int32_t left = PoolCapacity(*pool); n >= 0 && left > 0; --left)
    n = PoolFree(pool, n);
}

void PoolRelease(PoolAddress* pool) noexcept {
  if (*pool != nullptr) FreeBlock(*pool - kPoolHeaderSize);
  *pool = nullptr;
}

int16_t SetUpPools() noexcept {
  if (engine.setUpFlag == 0) return kFailed;
  engine.setUpFlag = 0;
  // With the flag set no pool exists: whatever the variables hold is no block of ours.
  engine.tablePool = engine.indexPool = engine.pagePool = nullptr;
  auto* work = static_cast<uint8_t*>(ZeroAlloc(kWorkAreaSize));
  engine.workAreaStart = work;
  engine.workAreaEnd = work == nullptr ? nullptr : work + kWorkAreaSize;
  bool made =
      work != nullptr &&
      PoolCreate(&engine.tablePool, kTablePoolStart, kTableItemSize, kTablePoolGrowth) > 0 &&
      PoolCreate(&engine.indexPool, kIndexPoolStart, kIndexItemSize, kIndexPoolGrowth) > 0 &&
      PoolCreate(&engine.pagePool, kPagePoolStart, kPageItemSize, kPagePoolGrowth) > 0;
  if (!made) {
    // Without all of them the engine cannot run: give back what was made and stay "not set
    // up", so that a later start or table open tries again.
    ReleasePools();
    return kNoMemory;
  }
  engine.tableChainAnchor = -1;
  engine.currentTable = -1;
  engine.lastError = kSuccess;
  return kSuccess;
}

void ReleasePools() noexcept {
  PoolRelease(&engine.tablePool);
  PoolRelease(&engine.indexPool);
  PoolRelease(&engine.pagePool);
  FreeBlock(engine.workAreaStart);
  engine.workAreaStart = nullptr;
  engine.workAreaEnd = nullptr;
  engine.setUpFlag = 1;
}

}  // namespace tarnwick
