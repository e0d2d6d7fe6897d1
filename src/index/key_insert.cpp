#include "index/key_insert.h"

#include <cstring>

#include "host/engine_state.h"
#include "index/index_file.h"
#include "index/key_search.h"
#include "index/page_stack.h"
#include "table/little_endian.h"

namespace tarnwick {

namespace {

int32_t EntryOffset(int16_t entrySize, int32_t i) {
  return kEntriesOffset + i * entrySize;
}

// Whether `child` can be stored as the last child of a full page. When keysPerPage * entrySize
// is 504 that pointer begins at offset 510, where only its low 16 bits lie in the page: a
// larger number would be written truncated and read back as another page.
bool FitsFullPageExtraPointer(const IndexHeader& h, int32_t child) {
  if (EntryOffset(h.entrySize, h.keysPerPage) + 4 <= kIndexPageSize) return true;
  return child >= 0 && child <= kHighestShortPage;
}

int16_t Fail(int16_t code) {
  RecordError(code);
  return kFailed;
}

// The top page has room: the entry goes in at the current place, the entries from there on
// move up by one (what is pushed past the 512-byte image is dropped), and the page is written.
int16_t InsertIntoRoom(int16_t index, const uint8_t* entry) {
  IndexSlot* slot = IndexAt(index);
  const IndexHeader& h = slot->header;
  PageBuffer* top = PageAt(slot->topPage);
  const int16_t count = PageKeyCount(top->page);
  const int16_t c = top->currentEntry;
  if (c < 0 || c > count) return Fail(kInternalError);
  const bool leaf = EntryLeftPage(PageEntry(top->page, h.entrySize, 0)) == 0;
  // An inner page's last child moves up one place; in a page that becomes full it may land
  // where only 16 bits of it fit.
  if (!leaf && count + 1 == h.keysPerPage &&
      !FitsFullPageExtraPointer(h, EntryLeftPage(PageEntry(top->page, h.entrySize, count)))) {
    return Fail(kNoSortBuffer);
  }
  SetPageKeyCount(top->page, static_cast<int16_t>(count + 1));
  const int32_t from = EntryOffset(h.entrySize, c);
  const int32_t to = from + h.entrySize;
  std::memmove(top->page + to, top->page + from, static_cast<size_t>(kIndexPageSize - to));
  std::memcpy(top->page + from, entry, static_cast<size_t>(h.entrySize));
  return WriteTopPage(index);
}

// The top page U is full: it keeps its page number and its upper half, the lower half L goes to
// a new page at the end of the file, the entry goes into the half it belongs to, and an entry
// for L (its largest key) is promoted into the parent, or into a new root when U was the root.
int16_t SplitAndInsert(int16_t index, const uint8_t* entry) {
  const int16_t upper = IndexAt(index)->topPage;
  const int16_t current = PageAt(upper)->currentEntry;
  if (current < 0 || current > PageKeyCount(PageAt(upper)->page)) return Fail(kInternalError);
  const int16_t lower = PoolAllocate(&engine.pagePool, upper);
  if (lower < 0) return kFailed;
  IndexSlot* slot = IndexAt(index);
  slot->topPage = lower;
  const int16_t es = slot->header.entrySize;
  PageBuffer* u = PageAt(upper);
  PageBuffer* l = PageAt(lower);
  const int16_t k = PageKeyCount(u->page);
  const int16_t c = u->currentEntry;
  const int16_t h = static_cast<int16_t>(k / 2);
  l->pageNumber = u->pageNumber;
  l->currentEntry = c;
  std::memcpy(l->page, u->page, kIndexPageSize);
  const bool leaf = EntryLeftPage(PageEntry(u->page, es, 0)) == 0;

  // U keeps entries h..k-1 at its start. In an inner page the last child (entry k's pointer)
  // goes with them, to position k - h, so that no child is lost.
  const int32_t extra = EntryLeftPage(PageEntry(u->page, es, k));
  std::memmove(PageEntry(u->page, es, 0), PageEntry(u->page, es, h),
               static_cast<size_t>((k - h) * es));
  if (!leaf) SetEntryLeftPage(u->page, es, k - h, extra);
  SetPageKeyCount(u->page, static_cast<int16_t>(k - h));
  u->currentEntry = static_cast<int16_t>(c - h);

  // L keeps entries 0..h-1 where they are, under a new page number.
  l->pageNumber = slot->header.pageCount;
  ++slot->header.pageCount;
  uint8_t promoted[kIndexPageSize] = {};
  std::memcpy(promoted, PageEntry(l->page, es, h - 1), static_cast<size_t>(es));
  StoreU32(promoted, static_cast<uint32_t>(l->pageNumber));
  SetEntryRecord(promoted, 0);
  // In an inner L the key of entry h-1 now lives in the parent; its child stays as L's last.
  SetPageKeyCount(l->page, static_cast<int16_t>(leaf ? h : h - 1));

  if (c < h) {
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
  PageBuffer* r = PageAt(root);
  r->pageNumber = slot->header.pageCount;
  r->currentEntry = 0;
  ++slot->header.pageCount;
  slot->header.rootPage = r->pageNumber;
  std::memset(r->page, 0, kIndexPageSize);
  SetPageKeyCount(r->page, 1);
  std::memcpy(PageEntry(r->page, es, 0), promoted, static_cast<size_t>(es));
  SetEntryLeftPage(r->page, es, 1, upperPage);
  const int16_t written = WriteTopPage(index);
  ReleaseIndexPosition(index);
  return written;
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

int16_t InsertKey(int16_t index, const uint8_t* key, int32_t record) noexcept {
  const int16_t r = IndexFindEntry(index, key, record);
  if (r < 0) return kFailed;
  if (r == kKeyFound) return kEntryExists;
  if (r == kPrefixFound && IndexAt(index)->header.uniqueFlag != 0) return kKeyHeldByOther;
  // kPrefixFound, kGreaterFound: the position is on the first greater key, after all equal
  // ones. kPastAll: after the last entry of the last leaf reached.
  IndexSlot* slot = IndexAt(index);
  if (r == kPastAll) {
    if (!IsLeafPage(index) && IndexLast(index) < 0) return kFailed;
    PageBuffer* top = TopBuffer(index);
    if (top == nullptr) return Fail(kInternalError);
    const int16_t count = PageKeyCount(top->page);
    top->currentEntry = count;
    // The search also answers "past the end" when the equal keys run to the end of the index:
    // the last entry tells whether a unique index holds the key already.
    slot = IndexAt(index);
    if (slot->header.uniqueFlag != 0 && count > 0 &&
        CompareKeys(index, EntryKey(PageEntry(top->page, slot->header.entrySize, count - 1)),
                    key) == 0) {
      return kKeyHeldByOther;
    }
  }
  uint8_t entry[kIndexPageSize] = {};
  SetEntryRecord(entry, record);
  std::memcpy(EntryKey(entry), key, static_cast<size_t>(slot->header.keyLength));
  const int32_t rootPage = slot->header.rootPage;
  const int32_t pageCount = slot->header.pageCount;
  if (InsertEntry(index, entry) < 0) return kFailed;
  slot = IndexAt(index);
  if (slot->header.rootPage != rootPage || slot->header.pageCount != pageCount) {
    return WriteIndexHeader(index);
  }
  return kSuccess;
}

}  // namespace tarnwick
