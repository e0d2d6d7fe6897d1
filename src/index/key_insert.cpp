#include "index/key_insert.h"

#include <cstring>

#include "index/index_file.h"
#include "index/index_sharing.h"
#include "index/key_search.h"
#include "index/page_stack.h"
#include "storage/engine_variables.h"
#include "util/byte_order.h"

namespace tarnwick {

namespace {

int32_t EntryOffset(int16_t entrySize, int32_t i) {
  return kEntriesOffset + i * entrySize;
}

// The top page has room: the entry goes in at the current place, the entries from there on
// move up by one (what is pushed past the 512-byte image is dropped), and the page is written.
int16_t InsertIntoRoom(int16_t index, const uint8_t* entry) {
  IndexSlot* slot = IndexAt(index);
  IndexHeader& h = slot->header;
  PageBuffer* top = PageAt(slot->topPage);
  const int16_t count = PageKeyCount(top->page);
  const int16_t c = top->currentEntry;
  if (c < 0 || c > count) return Fail(kInternalError);
  // An inner page's last child moves up one place with the entries from c on; in a page that
  // becomes full it lands at offset 510, where it is stored again in the form that fits there.
  const bool inner = !PageIsLeaf(top->page);
  const int32_t lastChild = inner ? ChildPage(top->page, h, count) : 0;
  SetPageKeyCount(top->page, static_cast<int16_t>(count + 1));
  const int32_t from = EntryOffset(h.entrySize, c);
  const int32_t to = from + h.entrySize;
  std::memmove(top->page + to, top->page + from, static_cast<size_t>(kIndexPageSize - to));
  std::memcpy(top->page + from, entry, static_cast<size_t>(h.entrySize));
  if (inner) SetChildPage(top->page, &h, count + 1, lastChild);
  return WriteTopPage(index);
}

// The top page U (upperBuffer) is full: it keeps its page number and its upper half, the lower
// half L (lowerBuffer) goes to a new page at the end of the file, the entry goes into the half it
// belongs to, and an entry for L (its largest key) is promoted into the parent, or into a new
// root when U was the root.
int16_t SplitAndInsert(int16_t index, const uint8_t* entry) {
  const int16_t upper = IndexAt(index)->topPage;
  const int16_t current = PageAt(upper)->currentEntry;
  if (current < 0 || current > PageKeyCount(PageAt(upper)->page)) return Fail(kInternalError);
  const int16_t lower = PoolAllocate(&engine.pagePool, upper);
  if (lower < 0) return kFailed;
  IndexSlot* slot = IndexAt(index);
  slot->topPage = lower;
  const int16_t entrySize = slot->header.entrySize;
  PageBuffer* upperBuffer = PageAt(upper);
  PageBuffer* lowerBuffer = PageAt(lower);
  const int16_t count = PageKeyCount(upperBuffer->page);
  const int16_t half = static_cast<int16_t>(count / 2);
  lowerBuffer->pageNumber = upperBuffer->pageNumber;
  lowerBuffer->currentEntry = current;
  std::memcpy(lowerBuffer->page, upperBuffer->page, kIndexPageSize);
  const bool leaf = PageIsLeaf(upperBuffer->page);

  // U keeps entries half..count-1 at its start. In an inner page the last child (the pointer of
  // entry count) goes with them, to position count - half, so that no child is lost.
  const int32_t extra = ChildPage(upperBuffer->page, slot->header, count);
  std::memmove(PageEntry(upperBuffer->page, entrySize, 0),
               PageEntry(upperBuffer->page, entrySize, half),
               static_cast<size_t>((count - half) * entrySize));
  if (!leaf) SetChildPage(upperBuffer->page, &slot->header, count - half, extra);
  SetPageKeyCount(upperBuffer->page, static_cast<int16_t>(count - half));
  upperBuffer->currentEntry = static_cast<int16_t>(current - half);

  // L keeps entries 0..half-1 where they are, under a new page number.
  lowerBuffer->pageNumber = slot->header.pageCount;
  ++slot->header.pageCount;
  uint8_t promoted[kIndexPageSize] = {};
  std::memcpy(promoted, PageEntry(lowerBuffer->page, entrySize, half - 1),
              static_cast<size_t>(entrySize));
  StoreU32(promoted, static_cast<uint32_t>(lowerBuffer->pageNumber));
  SetEntryRecord(promoted, 0);
  // In an inner L the key of entry half-1 now lives in the parent; its child stays as L's last.
  SetPageKeyCount(lowerBuffer->page, static_cast<int16_t>(leaf ? half : half - 1));

  if (current < half) {
    if (InsertIntoRoom(index, entry) < 0) return kFailed;
    if (PopPage(index) < 0) return Fail(kInternalError);
    if (WriteTopPage(index) < 0) return kFailed;
  } else {
    if (WriteTopPage(index) < 0) return kFailed;
    if (PopPage(index) < 0) return Fail(kInternalError);
    if (InsertIntoRoom(index, entry) < 0) return kFailed;
  }

  const int16_t parent = PopPage(index);
  if (parent == kStackError) return Fail(kInternalError);
  if (parent != kAtRoot) return InsertEntry(index, promoted);

  // U was the root: a new root above it with the promoted entry and U as its last child.
  const int32_t upperPage = PageAt(IndexAt(index)->topPage)->pageNumber;
  const int16_t root = PoolAllocate(&engine.pagePool, IndexAt(index)->topPage);
  if (root < 0) return kFailed;
  slot = IndexAt(index);
  slot->topPage = root;
  PageBuffer* rootBuffer = PageAt(root);
  rootBuffer->pageNumber = slot->header.pageCount;
  rootBuffer->currentEntry = 0;
  ++slot->header.pageCount;
  slot->header.rootPage = rootBuffer->pageNumber;
  std::memset(rootBuffer->page, 0, kIndexPageSize);
  SetPageKeyCount(rootBuffer->page, 1);
  std::memcpy(PageEntry(rootBuffer->page, entrySize, 0), promoted, static_cast<size_t>(entrySize));
  SetChildPage(rootBuffer->page, &slot->header, 1, upperPage);
  const int16_t written = WriteTopPage(index);
  ReleaseIndexPosition(index);
  return written;
}

// The first entry of the top page whose key is greater than the key (keyCount when none is).
int16_t FirstGreater(int16_t index, const uint8_t* key) {
  const IndexSlot* slot = IndexAt(index);
  const PageBuffer* top = PageAt(slot->topPage);
  int16_t lo = 0;
  int16_t hi = PageKeyCount(top->page);
  while (lo < hi) {
    const auto mid = static_cast<int16_t>((lo + hi) / 2);
    if (CompareKeys(index, EntryKey(PageEntry(top->page, slot->header.entrySize, mid)), key) > 0) {
      hi = mid;
    } else {
      lo = static_cast<int16_t>(mid + 1);
    }
  }
  return lo;
}

// Positions the index where a new entry for the key goes: in the leaf that the keys of the
// inner pages route it to, after every entry with an equal key. At each level the child taken
// is the first whose key is greater than the key (the last child when none is), so the new
// entry is never smaller than a key to its left in any inner page and never greater than the
// key above it. (Deletions leave inner keys larger than what is left below them: placing the
// entry merely in front of the first greater entry of the whole index could put it into the
// next leaf, below an inner key larger than it, where searches would not look for it.)
int16_t PositionAfterEqualKeys(int16_t index, const uint8_t* key) {
  if (IndexAt(index)->topPage >= 0) {
    int16_t depth = 0;
    for (int16_t r = PopPage(index); r != kAtRoot; r = PopPage(index)) {
      if (r == kStackError || ++depth > kMaxTreeDepth) return Fail(kInternalError);
    }
  } else if (PushChildPage(index, -1) < 0) {
    return kFailed;
  }
  for (;;) {
    TopBuffer(index)->currentEntry = FirstGreater(index, key);
    if (IsLeafPage(index)) return kSuccess;
    const int16_t pushed = PushChildPage(index, -1);
    if (pushed == kNoChild) return Fail(kInternalError);  // an inner entry without a child
    if (pushed < 0) return kFailed;
  }
}

}  // namespace

int16_t InsertEntry(int16_t index, const uint8_t* entry) noexcept {
  IndexSlot* slot = IndexAt(index);
  if (slot->topPage < 0) return kFailed;
  if (PageKeyCount(PageAt(slot->topPage)->page) < slot->header.keysPerPage) {
    return InsertIntoRoom(index, entry);
  }
  return SplitAndInsert(index, entry);
}

namespace {

int16_t InsertMarked(int16_t index, const uint8_t* key, int32_t record) {
  // A unique index can hold only the first equal entry, which a seek finds. Any other index
  // looks for the record among all equal entries. (A character key holding a NUL byte seeks as
  // the shorter text before it: such a key is looked for like in any other index.)
  int16_t r = kPrefixFound;
  if (IndexAt(index)->header.uniqueFlag != 0) {
    r = IndexSeek(index, key);
    if (r < 0) return kFailed;
    if (r == kKeyFound) {
      const uint8_t* entry = IndexCurrentEntry(index);
      if (entry == nullptr) return Fail(kInternalError);
      return EntryRecord(entry) == record ? kEntryExists : kKeyHeldByOther;
    }
  }
  if (r == kPrefixFound) {
    r = IndexFindEntry(index, key, record);
    if (r < 0) return kFailed;
    if (r == kKeyFound) return kEntryExists;
  }
  if (PositionAfterEqualKeys(index, key) < 0) return kFailed;
  IndexSlot* slot = IndexAt(index);
  uint8_t entry[kIndexPageSize] = {};
  SetEntryRecord(entry, record);
  std::memcpy(EntryKey(entry), key, static_cast<size_t>(slot->header.keyLength));
  const int32_t rootPage = slot->header.rootPage;
  const int32_t pageCount = slot->header.pageCount;
  const bool wideChildren = slot->header.wideChildren;
  if (InsertEntry(index, entry) < 0) return kFailed;
  slot = IndexAt(index);
  if (slot->header.rootPage != rootPage || slot->header.pageCount != pageCount ||
      slot->header.wideChildren != wideChildren) {
    return WriteIndexHeader(index);
  }
  return kSuccess;
}

}  // namespace

int16_t InsertKey(int16_t index, const uint8_t* key, int32_t record) noexcept {
  bool own = false;
  if (BeginIndexChange(index, &own) < 0) return kFailed;
  return EndIndexChange(index, own, InsertMarked(index, key, record));
}

}  // namespace tarnwick
