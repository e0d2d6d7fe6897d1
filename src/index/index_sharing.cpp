#include "index/index_sharing.h"

#include <cstring>

#include "index/index_build.h"
#include "index/index_file.h"
#include "index/page_cache.h"
#include "index/page_stack.h"
#include "storage/block.h"
#include "storage/change_record.h"
#include "storage/engine_variables.h"
#include "storage/error_cause.h"
#include "storage/file_locks.h"
#include "table/table_locks.h"
#include "table/table_recovery.h"
#include "table/table_slot.h"
#include "util/assert.h"
#include "util/byte_order.h"

namespace tarnwick {

namespace {

// Whether the change record says that nobody changed the file since this program last read its
// header: then the header, the change count and the kept pages in memory are the file's.
bool HeaderStillFresh(const IndexSlot* slot) {
  const FileHandle file = slot->fileHandle;
  return slot->keyProgram != nullptr && slot->changeMarked == 0 && ChangeUnchanged(file) &&
         (ChangeViewOf(file).proofs & kProofIndexHeaderRead) != 0;
}

// Whether two headers describe the same keys: the key expression and every size derived from it.
bool SameKeyLayout(const IndexHeader& a, const IndexHeader& b) {
  return a.keyLength == b.keyLength && a.keysPerPage == b.keysPerPage &&
         a.numericKeys == b.numericKeys && a.entrySize == b.entrySize &&
         a.uniqueFlag == b.uniqueFlag &&
         std::strncmp(a.keyExpression, b.keyExpression, kKeyExpressionSize) == 0;
}

}  // namespace

bool HasChangeMarker(const uint8_t* headerPage) noexcept {
  return std::memcmp(headerPage + kChangeMarkerOffset, kChangeMarker, kChangeMarkerSize) == 0;
}

int16_t MarkIndexChanging(int16_t index) noexcept {
  IndexSlot* slot = IndexAt(index);
  if (slot->changeMarked != 0) return kSuccess;
  TW_ASSERT(IndexLockedForWriting(index));
  if (FileWriteAt(slot->fileHandle, kChangeMarkerOffset, kChangeMarker, kChangeMarkerSize) !=
      kChangeMarkerSize) {
    return Fail(kWriteFailed);
  }
  slot->changeMarked = 1;
  return kSuccess;
}

int16_t MarkIndexSettled(int16_t index) noexcept {
  IndexSlot* slot = IndexAt(index);
  if (slot->changeMarked == 0) return kSuccess;
  TW_ASSERT(IndexLockedForWriting(index));
  // The change's pages reach the disk before its marker goes.
  if (slot->changeWritten != 0 && FileFlush(slot->fileHandle) != kSuccess) {
    return Fail(kWriteFailed);
  }
  // The zeros of the marker and the new count, in one write. A change that wrote no page (a
  // refused insertion, a key that stayed) leaves the count.
  uint8_t bytes[kChangeMarkerSize + kChangeCountSize] = {};
  const uint64_t count = slot->changeCount + (slot->changeWritten != 0 ? 1 : 0);
  StoreU64(bytes + kChangeMarkerSize, count);
  if (FileWriteAtUnflushed(slot->fileHandle, kChangeMarkerOffset, bytes, sizeof bytes) !=
      static_cast<int32_t>(sizeof bytes)) {
    // A write cut short may have cleared the marker without writing the new count: changed
    // pages under the old count would pass for unchanged with any program keeping them. The
    // marker goes back (as far as the file lets it), so that the next lock rebuilds the index
    // and counts on; this program's kept pages go now.
    FileWriteAt(slot->fileHandle, kChangeMarkerOffset, kChangeMarker, kChangeMarkerSize);
    ForgetIndexPages(index);
    return Fail(kWriteFailed);
  }
  slot->changeMarked = 0;
  slot->changeWritten = 0;
  slot->changeCount = count;
  return kSuccess;
}

int16_t BeginIndexChange(int16_t index, bool* own) noexcept {
  *own = false;
  if (AcquireTable(RunningCall(), IndexAt(index)->ownerTable, TableAccess::kIndexWrite) < 0)
    return kFailed;
  if (IndexAt(index)->changeMarked != 0) return kSuccess;
  if (MarkIndexChanging(index) < 0) return kFailed;
  *own = true;
  return kSuccess;
}

int16_t EndIndexChange(int16_t index, bool own, int16_t result) noexcept {
  if (result < 0 || !own) return result;
  return MarkIndexSettled(index) < 0 ? static_cast<int16_t>(kFailed) : result;
}

int16_t LockIndexForRead(int16_t index) noexcept {
  const IndexSlot* slot = IndexAt(index);
  if (HeldLock(RunningCall().locks, slot->fileHandle, kIndexFileLock) != LockMode::kNone)
    return kSuccess;
  return AcquireTable(RunningCall(), slot->ownerTable, TableAccess::kIndexRead);
}

bool IndexLockedForWriting(int16_t index) noexcept {
  return HeldLock(RunningCall().locks, IndexAt(index)->fileHandle, kIndexFileLock) ==
         LockMode::kExclusive;
}

int16_t PrepareIndexForCall(int16_t index) noexcept {
  IndexSlot* slot = IndexAt(index);
  if (HeaderStillFresh(slot)) {
    ReleaseIndexPosition(index);
    return kSuccess;
  }
  const FileHandle file = slot->fileHandle;
  ChangeCounters before;
  const bool counted = ReadChangeCounters(file, &before);
  // The header fields, the marker and the change count after them; the rest of the page is
  // never read.
  uint8_t page[kChangeCountOffset + kChangeCountSize];
  const int32_t got = FileReadAt(slot->fileHandle, 0, page, sizeof page);
  if (got < 0) return Fail(kReadFailed);
  // The kept pages are the file's only under the count they were kept under; a file too short
  // to hold a count has no pages to keep.
  const uint64_t count =
      got >= kChangeCountOffset + kChangeCountSize ? LoadU64(page + kChangeCountOffset) : 0;
  if (count != slot->changeCount || got < kChangeCountOffset + kChangeCountSize) {
    ForgetIndexPages(index);
    slot = IndexAt(index);
    slot->changeCount = count;
  }
  // An index being created: whatever the file holds is about to be replaced.
  if (slot->keyProgram == nullptr && slot->changeMarked != 0) return kSuccess;
  if (got >= kChangeMarkerOffset + kChangeMarkerSize && HasChangeMarker(page)) {
    return kIndexLeftMidChange;
  }
  // An index being opened or created has no header in memory yet: its open reads it.
  if (slot->keyProgram == nullptr) return kSuccess;
  if (got < kIndexHeaderSize) return Fail(kNoIndex);
  IndexHeader fresh;
  DecodeIndexHeader(page, &fresh);
  if (!SameKeyLayout(fresh, slot->header)) {
    RecordCause(kNoIndex, "another program replaced the index file with one of another key");
    return kFailed;
  }
  ReleaseIndexPosition(index);
  slot = IndexAt(index);
  if (fresh.rootPage != slot->header.rootPage || fresh.pageCount != slot->header.pageCount) {
    // Another program split or rebuilt: the new root and count must lie in the file, as at
    // open; and a remembered leaf position is only a hint while no page was split or moved.
    const int32_t size = FileSize(slot->fileHandle);
    if (fresh.pageCount < 2 || fresh.pageCount > size / kIndexPageSize || fresh.rootPage < 1 ||
        fresh.rootPage >= fresh.pageCount) {
      RecordCause(kNoIndex, "the index header's root or page count lies past the file's end");
      return kFailed;
    }
    slot->released.pageNumber = 0;
    ForgetIndexPages(index);
    slot = IndexAt(index);
  }
  slot->header.rootPage = fresh.rootPage;
  slot->header.pageCount = fresh.pageCount;
  slot->header.reserved8 = fresh.reserved8;
  slot->header.reserved20 = fresh.reserved20;
  slot->header.wideChildren = fresh.wideChildren;
  if (counted && !ChangeInProgressHere(file) && NoteChangeView(file, before)) {
    ChangeViewOf(file).proofs |= kProofIndexHeaderRead;
  }
  return kSuccess;
}

int16_t RecoverIndex(int16_t index) noexcept {
  IndexSlot* slot = IndexAt(index);
  uint8_t page[kIndexPageSize];
  if (FileReadAt(slot->fileHandle, 0, page, kIndexPageSize) < kIndexHeaderSize) {
    return Fail(kReadFailed);
  }
  // The build takes the key expression and the unique flag from the header; everything else it
  // computes anew.
  IndexHeader header;
  DecodeIndexHeader(page, &header);
  std::memcpy(slot->header.keyExpression, header.keyExpression, kKeyExpressionSize);
  slot->header.uniqueFlag = header.uniqueFlag;
  slot->header.reserved8 = header.reserved8;
  slot->header.reserved20 = header.reserved20;
  slot->changeMarked = 1;

  // The table's record buffers are the recovery's own for the rebuild (table_recovery.h).
  return RebuildIndexes(index);
}

}  // namespace tarnwick
