#include "index/key_delete.h"

#include <cstring>

#include "index/index_file.h"
#include "index/index_sharing.h"
#include "index/key_search.h"
#include "index/page_stack.h"
#include "storage/engine_variables.h"

namespace tarnwick {

namespace {

// Not in the index: 1.
constexpr int16_t kNoSuchEntry = 1;

// Steps to the entry of the record among the entries equal to the key, from the first of them.
// 0 there; kNoSuchEntry; -1.
int16_t FindRecordAmongEqual(int16_t index, const uint8_t* key, int32_t record) {
  // A sound index holds fewer entries than its pages can; a walk over more is a damaged tree.
  const IndexSlot* slot = IndexAt(index);
  int64_t stepsLeft = static_cast<int64_t>(slot->header.pageCount) * (slot->header.keysPerPage + 1);
  for (;;) {
    const uint8_t* entry = IndexCurrentEntry(index);
    if (entry == nullptr) return Fail(kInternalError);
    if (EntryRecord(entry) == record) return kSuccess;
    if (--stepsLeft < 0) return Fail(kInternalError);
    const int32_t m = IndexSkip(index, 1);
    if (m < 0) return kFailed;
    if (m == 0) return kNoSuchEntry;
    entry = IndexCurrentEntry(index);
    if (entry == nullptr) return Fail(kInternalError);
    if (CompareKeys(index, EntryKey(entry), key) != 0) return kNoSuchEntry;
  }
}

}  // namespace

int16_t DeleteCurrentEntry(int16_t index) noexcept {
  IndexSlot* slot = IndexAt(index);
  if (slot->topPage < 0) return kFailed;
  const int16_t es = slot->header.entrySize;
  PageBuffer* top = PageAt(slot->topPage);
  const int16_t c = top->currentEntry;
  const int16_t before = PageKeyCount(top->page);
  const bool inner = !PageIsLeaf(top->page);
  if (c >= 0 && c < slot->header.keysPerPage) {
    // An inner page's last child moves down one place with the entries after c; it is read and
    // stored again whole, since at offset 510 only its low half lies where the entries move.
    const int32_t lastChild = inner && c < before ? ChildPage(top->page, slot->header, before) : 0;
    const int32_t to = kEntriesOffset + c * es;
    const int32_t from = to + es;
    // Through the buffer's two zero spare bytes, which must stay 0.
    std::memmove(top->page + to, top->page + from, static_cast<size_t>(kIndexPageSize + 2 - from));
    top->page[kIndexPageSize] = 0;
    top->page[kIndexPageSize + 1] = 0;
    if (inner && c < before) SetChildPage(top->page, &slot->header, before - 1, lastChild);
  }
  const int16_t count = static_cast<int16_t>(before - 1);
  SetPageKeyCount(top->page, count);
  if (count < 0) return 0;
  if (!PageIsLeaf(top->page)) return static_cast<int16_t>(count + 1);
  return count;
}

namespace {

int16_t DeleteMarked(int16_t index, const uint8_t* key, int32_t record) {
  const int16_t r = IndexSeek(index, key);
  if (r < 0) return kFailed;
  if (r == kGreaterFound || r == kPastAll) return kNoSuchEntry;
  const int16_t found = FindRecordAmongEqual(index, key, record);
  if (found != kSuccess) return found;
  for (int16_t depth = 0; depth <= kMaxTreeDepth; ++depth) {
    if (DeleteCurrentEntry(index) != 0) return WriteTopPage(index);
    // The page became empty: it is left unwritten and unreachable, and its parent loses the
    // entry that led to it.
    const int16_t parent = PopPage(index);
    if (parent == kStackError) return Fail(kInternalError);
    if (parent == kAtRoot) {
      // The root itself became empty: it is an empty leaf now.
      uint8_t* page = TopBuffer(index)->page;
      const int16_t es = IndexAt(index)->header.entrySize;
      SetPageKeyCount(page, 0);
      std::memset(PageEntry(page, es, 0), 0, 8);
      return WriteTopPage(index);
    }
  }
  return Fail(kInternalError);
}

}  // namespace

int16_t DeleteKey(int16_t index, const uint8_t* key, int32_t record) noexcept {
  bool own = false;
  if (BeginIndexChange(index, &own) < 0) return kFailed;
  return EndIndexChange(index, own, DeleteMarked(index, key, record));
}

}  // namespace tarnwick
