#include "index/page_stack.h"

#include <cstring>

#include "index/index_file.h"
#include "index/index_sharing.h"
#include "index/leaf_resume.h"
#include "index/page_cache.h"
#include "storage/engine_variables.h"
#include "table/table_chains.h"
#include "table/table_slot.h"
#include "util/assert.h"
#include "util/byte_order.h"

namespace tarnwick {

namespace {

int16_t StackDepth(int16_t top) {
  int16_t depth = 0;
  for (int16_t b = top; b >= 0 && depth <= kMaxTreeDepth; b = PoolPrev(engine.pagePool, b)) {
    ++depth;
  }
  return depth;
}

int16_t Damaged() {
  RecordError(kInternalError);
  return kStackError;
}

}  // namespace

PageBuffer* TopBuffer(int16_t index) noexcept {
  const int16_t top = IndexAt(index)->topPage;
  return top < 0 ? nullptr : PageAt(top);
}

uint8_t* IndexCurrentEntry(int16_t index) noexcept {
  IndexSlot* slot = IndexAt(index);
  if (slot->topPage < 0) return nullptr;
  PageBuffer* top = PageAt(slot->topPage);
  if (top->currentEntry < 0 || top->currentEntry > PageKeyCount(top->page)) return nullptr;
  return PageEntry(top->page, slot->header.entrySize, top->currentEntry);
}

bool IsLeafPage(int16_t index) noexcept {
  PageBuffer* top = TopBuffer(index);
  return top == nullptr || PageIsLeaf(top->page);
}

int16_t PushChildPage(int16_t index, int16_t direction) noexcept {
  // Pages are read under the index's lock. The first lock of a call drops the position, which
  // cannot be held then: positions are only built under the lock.
  const bool positioned = IndexAt(index)->topPage >= 0;
  if (LockIndexForRead(index) < 0) return kStackError;
  IndexSlot* slot = IndexAt(index);
  if (positioned && slot->topPage < 0) return Damaged();
  const int16_t owner = slot->topPage;
  int32_t page = slot->header.rootPage;
  if (owner >= 0) {
    if (IndexCurrentEntry(index) == nullptr) return kNoChild;
    page = ChildPage(PageAt(owner)->page, slot->header, PageAt(owner)->currentEntry);
    if (page < 1) return kNoChild;
    if (StackDepth(owner) >= kMaxTreeDepth) return Damaged();
  }
  // A page that a sound file cannot have: beyond its page count, the header page, or past the
  // largest offset the file layer can reach.
  const int64_t offset = static_cast<int64_t>(page) * kIndexPageSize;
  if (page < 1 || page >= slot->header.pageCount || offset > INT32_MAX - kIndexPageSize) {
    return Damaged();
  }
  const int16_t n = PoolAllocate(&engine.pagePool, owner);
  if (n < 0) return kStackError;
  slot = IndexAt(index);
  slot->topPage = n;
  // A page that cannot be read, or is damaged, never stays on the stack: the next traversal
  // would start from it. The whole position goes.
  const int32_t got = ReadIndexPage(index, page, PageAt(n)->page);
  slot = IndexAt(index);
  PageBuffer* buffer = PageAt(n);
  if (got != kIndexPageSize) {
    ReleaseIndexPosition(index);
    RecordError(kReadFailed);
    return kStackError;
  }
  const int16_t count = PageKeyCount(buffer->page);
  if (count < 0 || count > slot->header.keysPerPage) {
    ReleaseIndexPosition(index);
    return Damaged();
  }
  ConvertPage(buffer->page, slot->header);
  buffer->pageNumber = page;
  const bool leaf = PageIsLeaf(buffer->page);
  buffer->currentEntry = direction < 0 ? 0 : static_cast<int16_t>(leaf ? count - 1 : count);
  return n;
}

int16_t PopPage(int16_t index) noexcept {
  IndexSlot* slot = IndexAt(index);
  if (slot->topPage < 0) return kStackError;
  const int16_t prev = PoolPrev(engine.pagePool, slot->topPage);
  if (prev < 0) return kAtRoot;
  if (PoolFree(&engine.pagePool, slot->topPage) < 0) return kStackError;
  slot->topPage = prev;
  return prev;
}

// Pages change only under the index's exclusive lock, after the change marker: a write without
// them is a fault of the engine, refused before it reaches the file.
static bool MayWrite(int16_t index) {
  if (IndexLockedForWriting(index) && IndexAt(index)->changeMarked != 0) return true;
  RecordError(kInternalError);
  return false;
}

int16_t WriteTopPage(int16_t index) noexcept {
  IndexSlot* slot = IndexAt(index);
  if (slot->topPage < 0 || !MayWrite(index)) return kFailed;
  PageBuffer* top = PageAt(slot->topPage);
  // The engine's own changes never overfill a page.
  TW_ASSERT(PageKeyCount(top->page) >= 0 && PageKeyCount(top->page) <= slot->header.keysPerPage);
  const int64_t offset = static_cast<int64_t>(top->pageNumber) * kIndexPageSize;
  if (offset < kIndexPageSize || offset > INT32_MAX - kIndexPageSize) {
    RecordError(kWriteFailed);
    return kFailed;
  }
  // A page is written only under the index's exclusive lock, inside its change marker.
  TW_ASSERT(IndexLockedForWriting(index) && slot->changeMarked != 0);
  slot->changeWritten = 1;
  ConvertPage(top->page, slot->header);
  // Not flushed by itself: the change's pages go to the disk together when it ends
  // (MarkIndexSettled), and until then its marker covers them.
  const int32_t written = FileWriteAtUnflushed(slot->fileHandle, static_cast<int32_t>(offset),
                                               top->page, kIndexPageSize);
  if (written == kIndexPageSize) {
    KeepWrittenPage(index, top->pageNumber, top->page);
  } else {
    ForgetIndexPages(index);
  }
  slot = IndexAt(index);
  top = PageAt(slot->topPage);
  ConvertPage(top->page, slot->header);
  if (written != kIndexPageSize) {
    RecordError(kWriteFailed);
    return kFailed;
  }
  return kSuccess;
}

int16_t WriteIndexHeader(int16_t index) noexcept {
  if (!IndexLockedForWriting(index)) {
    RecordError(kInternalError);
    return kFailed;
  }
  IndexSlot* slot = IndexAt(index);
  uint8_t page[kIndexPageSize];
  EncodeIndexHeader(slot->header, page);
  if (slot->changeMarked != 0)
    std::memcpy(page + kChangeMarkerOffset, kChangeMarker, kChangeMarkerSize);
  StoreU64(page + kChangeCountOffset, slot->changeCount);
  slot->changeWritten = 1;
  // Inside a change the header goes to the disk with the change's pages, before its marker is
  // cleared (MarkIndexSettled): a page split costs no flush of its own.
  const int32_t written = slot->changeMarked != 0
                              ? FileWriteAtUnflushed(slot->fileHandle, 0, page, kIndexPageSize)
                              : FileWriteAt(slot->fileHandle, 0, page, kIndexPageSize);
  if (written != kIndexPageSize) {
    RecordError(kWriteFailed);
    return kFailed;
  }
  return kSuccess;
}

int16_t ReleaseIndexPosition(int16_t index) noexcept {
  if (index < 0) {
    if (CurrentTable() == nullptr) return kSuccess;
    ForEachIndexOf(engine.currentTable, [](int16_t i) { ReleaseIndexPosition(i); });
    return kSuccess;
  }
  RememberLeafPosition(index);
  IndexSlot* slot = IndexAt(index);
  if (slot->topPage >= 0) PoolFreeChain(&engine.pagePool, slot->topPage);
  slot->topPage = -1;
  return kSuccess;
}

int32_t MoveInPage(int16_t index, int32_t n) noexcept {
  PageBuffer* top = TopBuffer(index);
  if (top == nullptr) return 0;
  // A position past the end (or before the start) gives a room of the other sign: moving by it
  // brings the position back onto the last (or first) entry.
  int32_t room;
  if (n > 0) {
    room = PageKeyCount(top->page) - top->currentEntry;
    if (IsLeafPage(index) && room != 0) --room;
  } else {
    room = -top->currentEntry;
  }
  const bool fits = n > 0 ? n <= room : n >= room;
  const int32_t moved = fits ? n : room;
  top->currentEntry = static_cast<int16_t>(top->currentEntry + moved);
  return moved;
}

}  // namespace tarnwick
