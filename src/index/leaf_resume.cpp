#include "index/leaf_resume.h"

#include <cstring>

#include "index/index_file.h"
#include "index/index_sharing.h"
#include "index/key_search.h"
#include "index/page_cache.h"
#include "index/page_stack.h"
#include "storage/engine_variables.h"
#include "storage/slot_pool.h"
#include "util/byte_order.h"

namespace tarnwick {

namespace {

// Whether a seek for key, followed by the walk over equal keys that looks for the record, ends
// on entry e of this leaf. With the page count unchanged no page was split, so the pages
// reachable from the root are the ones that were, less pages dropped when they became empty;
// a dropped page is left in the file as it was before its last key went, with one key, so a
// page showing an entry before e is still in the tree. In a tree in order, a leaf holding a key
// smaller than the search key followed by keys equal to it is the leaf the seek ends in (every
// separator to its left is at most its smallest key, its own at least its largest), and the
// seek stands on the first equal key. The walk then reaches e only over entries of the very same
// key bytes (the walk compares bytes) that carry other records.
bool SeekEndsAt(int16_t index, const uint8_t* page, int16_t e, const uint8_t* key, int32_t record) {
  const IndexSlot* slot = IndexAt(index);
  const auto length = static_cast<size_t>(slot->header.keyLength);
  for (int32_t j = e - 1; j >= 0; --j) {
    const uint8_t* entry = PageEntry(page, slot->header.entrySize, j);
    if (std::memcmp(EntryKey(entry), key, length) != 0) {
      return CompareKeys(index, key, EntryKey(entry)) > 0;
    }
    if (EntryRecord(entry) == record) return false;
  }
  return false;  // the run of equal keys may begin in an earlier page
}

}  // namespace

void RememberLeafPosition(int16_t index) noexcept {
  IndexSlot* slot = IndexAt(index);
  if (slot->topPage < 0) return;  // released before: what was remembered then still holds
  slot->released.pageNumber = 0;
  const PageBuffer* top = PageAt(slot->topPage);
  const int16_t count = PageKeyCount(top->page);
  if (!PageIsLeaf(top->page)) return;
  if (top->currentEntry < 0 || top->currentEntry >= count) return;
  const uint8_t* entry = PageEntry(top->page, slot->header.entrySize, top->currentEntry);
  slot->released.pageNumber = top->pageNumber;
  slot->released.entry = top->currentEntry;
  slot->released.record = EntryRecord(entry);
  std::memcpy(slot->released.key, EntryKey(entry), static_cast<size_t>(slot->header.keyLength));
}

int16_t ResumeLeafPosition(int16_t index, const uint8_t* key, int32_t record, int32_t n) noexcept {
  if (IndexAt(index)->topPage >= 0) return kNotResumed;
  // The lock first: taking it may show that the remembered page can no longer be trusted.
  if (LockIndexForRead(index) < 0) return kFailed;
  IndexSlot* slot = IndexAt(index);
  const auto length = static_cast<size_t>(slot->header.keyLength);
  const int32_t pageNumber = slot->released.pageNumber;
  const int16_t e = slot->released.entry;
  if (slot->topPage >= 0 || pageNumber < 1 || pageNumber >= slot->header.pageCount ||
      slot->released.record != record || e < 1) {
    return kNotResumed;
  }
  // A character key with a NUL inside is searched as a prefix: the seek answers otherwise.
  if (slot->header.numericKeys == 0 &&
      strnlen(reinterpret_cast<const char*>(key), length) != length) {
    return kNotResumed;
  }
  // The hint was dropped when the index's lock showed another root or page count.
  if (std::memcmp(slot->released.key, key, length) != 0) return kNotResumed;
  const int64_t offset = static_cast<int64_t>(pageNumber) * kIndexPageSize;
  if (offset > INT32_MAX - kIndexPageSize) return kNotResumed;

  const int16_t b = PoolAllocate(&engine.pagePool, -1);
  if (b < 0) return kFailed;
  slot = IndexAt(index);
  PageBuffer* buffer = PageAt(b);
  const auto drop = [&]() {
    PoolFreeChain(&engine.pagePool, b);
    IndexAt(index)->topPage = -1;
  };
  const int32_t got = ReadIndexPage(index, pageNumber, buffer->page);
  slot = IndexAt(index);
  buffer = PageAt(b);
  if (got != kIndexPageSize) {
    drop();
    RecordError(kReadFailed);
    return kFailed;
  }
  const int16_t count = PageKeyCount(buffer->page);
  const int64_t target = static_cast<int64_t>(e) + n;
  bool sound =
      count >= 0 && count <= slot->header.keysPerPage && e < count && target >= 0 && target < count;
  if (sound) {
    ConvertPage(buffer->page, slot->header);
    const uint8_t* entry = PageEntry(buffer->page, slot->header.entrySize, e);
    sound = PageIsLeaf(buffer->page) && EntryRecord(entry) == record &&
            std::memcmp(EntryKey(entry), key, length) == 0 &&
            SeekEndsAt(index, buffer->page, e, key, record);
  }
  if (!sound) {
    drop();
    return kNotResumed;
  }
  buffer->pageNumber = pageNumber;
  buffer->currentEntry = e;
  slot->topPage = b;
  return kResumed;
}

bool LeafHeldAlone(int16_t index) noexcept {
  const IndexSlot* slot = IndexAt(index);
  if (slot->topPage < 0 || PoolPrev(engine.pagePool, slot->topPage) >= 0) return false;
  const PageBuffer* top = PageAt(slot->topPage);
  return PageIsLeaf(top->page) && top->pageNumber != slot->header.rootPage;
}

}  // namespace tarnwick
