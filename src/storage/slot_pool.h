// SlotPool: a growable array of fixed-size items in one memory block, addressed by a signed
// 16-bit index. The block is a header of four signed 16-bit words (freeHead, capacity,
// itemSize, growBy) followed by the items; the pool is referred to by the address of item 0,
// the header lying just before it. Every item begins with two signed 16-bit link words
// (next, prev) that thread the free list and the owners' chains; the record kept in the pool
// follows them. Because the whole block must stay below 32,768 bytes, the item sizes below
// bound the pools at 103 tables, 58 indexes and 58 cached pages.
//
// Items move when a pool grows: holders keep the index and recompute the address after any
// call that may allocate in the same pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tarnwick {

using PoolAddress = uint8_t*;

inline constexpr int16_t kPoolHeaderSize = 8;
// Bytes per item, the two link words included. Records kept in a pool begin with the link
// words themselves (int16_t poolNext, poolPrev) and must fit these sizes.
inline constexpr int16_t kTableItemSize = 312;
inline constexpr int16_t kIndexItemSize = 552;
inline constexpr int16_t kPageItemSize = 524;

inline constexpr int16_t kTablePoolStart = 5, kTablePoolGrowth = 2;
inline constexpr int16_t kIndexPoolStart = 10, kIndexPoolGrowth = 2;
inline constexpr int16_t kPagePoolStart = 18, kPagePoolGrowth = 5;
inline constexpr int16_t kWorkAreaSize = 3000;

// Header words.
int16_t PoolFreeHead(PoolAddress pool) noexcept;
int16_t PoolCapacity(PoolAddress pool) noexcept;
int16_t PoolGrowBy(PoolAddress pool) noexcept;
// The item size, the header word 4 bytes before item 0 (read inline: every slot lookup asks).
inline int16_t PoolItemSize(PoolAddress pool) noexcept {
  int16_t size;
  std::memcpy(&size, pool - 4, sizeof size);
  return size;
}

// Whether n is an item of the pool that is in use (allocated, not on the free list).
bool PoolHolds(PoolAddress pool, int16_t n) noexcept;
// Address of item n (no check; callers hold valid indexes).
inline uint8_t* PoolItemAddress(PoolAddress pool, int16_t n) noexcept {
  return pool + static_cast<ptrdiff_t>(n) * PoolItemSize(pool);
}
// Link words of item n.
int16_t PoolNext(PoolAddress pool, int16_t n) noexcept;
int16_t PoolPrev(PoolAddress pool, int16_t n) noexcept;

template <class T>
T* PoolItem(PoolAddress pool, int16_t n) noexcept {
  static_assert(std::is_trivially_copyable_v<T>, "pool items are moved as bytes");
  return reinterpret_cast<T*>(PoolItemAddress(pool, n));
}

// Creates a pool of `count` items of `size` bytes growing by `increment`; stores the address of
// item 0 in `pool`. Answers the item count, or -1 with the last error -900 when no memory.
int16_t PoolCreate(PoolAddress* pool, int16_t count, int16_t size, int16_t increment) noexcept;
// Takes a free item (growing the pool when none is free) and links it directly after `owner`,
// or as a chain of one when owner < 0. Answers its index, or -1 with -900 (pool unchanged).
int16_t PoolAllocate(PoolAddress* pool, int16_t owner) noexcept;
// Unlinks item n and puts it on the free list. Answers the preceding item, else the following
// item, else -1; -2 with the last error -950 for a bad index.
int16_t PoolFree(PoolAddress* pool, int16_t n) noexcept;
// Frees the whole chain that item n belongs to.
void PoolFreeChain(PoolAddress* pool, int16_t n) noexcept;
// Releases the pool's block, header included; the pool variable becomes nullptr.
void PoolRelease(PoolAddress* pool) noexcept;

// Makes the engine's three pools and the expression work area when they do not exist yet
// (engine.setUpFlag set). 0 when made now, -1 when they already existed, -900 when memory for
// them cannot be had (then nothing is kept and the set-up flag stays set).
int16_t SetUpPools() noexcept;
// Releases the three pools and the work area and sets the set-up flag again.
void ReleasePools() noexcept;

}  // namespace tarnwick
