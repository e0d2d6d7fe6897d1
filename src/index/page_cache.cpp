#include "index/page_cache.h"

#include <cstdlib>
#include <cstring>

#include "index/index_file.h"
#include "index/index_slot.h"
#include "storage/file_locks.h"
#include "table/table_locks.h"
#include "util/assert.h"

namespace tarnwick {

struct IndexPageCache {
  int32_t capacity;     // a power of two
  uint32_t generation;  // entries of another generation are empty
  int32_t misses;       // pages read from the file in this generation
  struct Entry {
    int32_t page;  // 0: empty
    uint32_t generation;
    uint8_t bytes[kIndexPageSize];
  } entries[1];  // `capacity` of them
};

namespace {

size_t CacheBytes(int32_t capacity) {
  return sizeof(IndexPageCache) +
         (static_cast<size_t>(capacity) - 1) * sizeof(IndexPageCache::Entry);
}

// The cache of the index, made (or made larger, empty) to suit its page count. nullptr when
// there is no memory for it. Its memory is the program's own, outside the engine's accounted
// blocks: a cache that cannot be had is no failure.
IndexPageCache* CacheFor(IndexSlot* slot) {
  int32_t wanted = 64;
  while (wanted < slot->header.pageCount && wanted < kCachedPagesMost)
    wanted *= 2;
  IndexPageCache* cache = slot->pageCache;
  if (cache != nullptr && cache->capacity >= wanted) return cache;
  std::free(cache);
  cache = static_cast<IndexPageCache*>(std::calloc(1, CacheBytes(wanted)));
  slot->pageCache = cache;
  if (cache != nullptr) {
    cache->capacity = wanted;
    cache->generation = 1;
  }
  return cache;
}

void Keep(IndexSlot* slot, int32_t page, const uint8_t* bytes, bool written) {
  IndexPageCache* cache = CacheFor(slot);
  if (cache == nullptr) return;
  IndexPageCache::Entry& entry = cache->entries[page & (cache->capacity - 1)];
  // A leaf read does not push out an inner page; a written page always replaces what the slot
  // held for its own number.
  const bool held = entry.page != 0 && entry.generation == cache->generation;
  if (!written && held && entry.page != page && PageIsLeaf(bytes) && !PageIsLeaf(entry.bytes))
    return;
  entry.page = page;
  entry.generation = cache->generation;
  std::memcpy(entry.bytes, bytes, kIndexPageSize);
}

// Pages read together on a miss once the cache holds the whole index (its capacity at least the
// index's page count, so that no page of it takes the place of another): a walk through the leaves
// then reads the file in runs instead of a page at a time.
constexpr int32_t kAheadPages = 64;

// Reads the run of pages that holds `page` (kAheadPages of them, aligned, within the index's page
// count) and keeps each page the cache does not hold already; page `page` goes to `bytes`. Answers
// as ReadIndexPage does, or 0 when the read brought page `page` short (the caller reads it alone).
int32_t ReadAhead(IndexSlot* slot, int32_t page, uint8_t* bytes) {
  const int32_t first = page & ~(kAheadPages - 1) ? page & ~(kAheadPages - 1) : 1;
  int32_t count = kAheadPages - (first & (kAheadPages - 1));
  if (first + count > slot->header.pageCount) count = slot->header.pageCount - first;
  static thread_local uint8_t run[kAheadPages * kIndexPageSize];
  const int64_t offset = static_cast<int64_t>(first) * kIndexPageSize;
  if (count <= 1 || offset + count * kIndexPageSize > INT32_MAX) return 0;
  const int32_t got = FileReadAt(slot->fileHandle, static_cast<int32_t>(offset), run,
                                 static_cast<uint16_t>(count * kIndexPageSize));
  if (got < 0) return got;
  const int32_t whole = got / kIndexPageSize;
  if (page - first >= whole) return 0;
  IndexPageCache* cache = slot->pageCache;
  for (int32_t i = 0; i < whole; ++i) {
    const IndexPageCache::Entry& entry = cache->entries[(first + i) & (cache->capacity - 1)];
    if (entry.page != first + i || entry.generation != cache->generation)
      Keep(slot, first + i, run + i * kIndexPageSize, false);
  }
  std::memcpy(bytes, run + (page - first) * kIndexPageSize, kIndexPageSize);
  return kIndexPageSize;
}

}  // namespace

int32_t ReadIndexPage(int16_t index, int32_t page, uint8_t* bytes) noexcept {
  IndexSlot* slot = IndexAt(index);
  // Read under the index's lock, or by a read without locks that checks its counters after.
  TW_ASSERT(HeldLock(RunningCall().locks, slot->fileHandle, kIndexFileLock) != LockMode::kNone ||
            RunningCall().lockFreeTable == slot->ownerTable);
  IndexPageCache* cache = slot->pageCache;
  if (cache != nullptr) {
    const IndexPageCache::Entry& entry = cache->entries[page & (cache->capacity - 1)];
    if (entry.page == page && entry.generation == cache->generation) {
      std::memcpy(bytes, entry.bytes, kIndexPageSize);
      return kIndexPageSize;
    }
  }
  if (cache != nullptr && cache->misses++ > 0 && cache->capacity >= slot->header.pageCount &&
      page < slot->header.pageCount) {
    const int32_t got = ReadAhead(slot, page, bytes);
    if (got != 0) return got;
  }
  const int64_t offset = static_cast<int64_t>(page) * kIndexPageSize;
  const int32_t got =
      FileReadAt(slot->fileHandle, static_cast<int32_t>(offset), bytes, kIndexPageSize);
  if (got == kIndexPageSize) Keep(slot, page, bytes, false);
  return got;
}

void KeepWrittenPage(int16_t index, int32_t page, const uint8_t* bytes) noexcept {
  IndexSlot* slot = IndexAt(index);
  // Only a cache that exists follows the writes: an empty one has nothing to keep true.
  if (slot->pageCache != nullptr) Keep(slot, page, bytes, true);
}

void ForgetIndexPages(int16_t index) noexcept {
  IndexPageCache* cache = IndexAt(index)->pageCache;
  if (cache == nullptr) return;
  // A new generation empties every entry at once, touching none of them; only when the count
  // comes round are they cleared one by one.
  cache->misses = 0;
  if (++cache->generation == 0) {
    for (int32_t i = 0; i < cache->capacity; ++i)
      cache->entries[i].page = 0;
    cache->generation = 1;
  }
}

void FreeIndexPages(int16_t index) noexcept {
  IndexSlot* slot = IndexAt(index);
  std::free(slot->pageCache);
  slot->pageCache = nullptr;
}

}  // namespace tarnwick
