// The index engine's side of the table engine's index steps (index/record_hooks.h).
#include "index/record_hooks.h"

#include <cstring>

#include "index/index_file.h"
#include "index/index_open.h"
#include "index/index_sharing.h"
#include "index/index_walk.h"
#include "index/key_cause.h"
#include "index/key_delete.h"
#include "index/key_insert.h"
#include "index/key_search.h"
#include "index/leaf_resume.h"
#include "index/page_cache.h"
#include "index/page_stack.h"
#include "storage/engine_variables.h"
#include "table/claims.h"
#include "table/record_storage.h"
#include "table/table_chains.h"
#include "table/table_locks.h"
#include "table/table_slot.h"

namespace tarnwick {

// CloseIndex is the index engine's own (index/index_open.cpp), RebuildTableIndexes the index
// build's (index/index_build.cpp).

void ReleaseIndexPositions(int16_t table) noexcept {
  ForEachIndexOf(table, [](int16_t i) { ReleaseIndexPosition(i); });
}

namespace {

// Keys copied aside: a character key is terminated after its keyLength bytes so that it can
// serve as a search key of the full length.
struct KeyCopy {
  uint8_t bytes[kMaxKeyLength + 1];
};

void CopyKey(int16_t index, const uint8_t* key, KeyCopy* copy) {
  const auto length = static_cast<size_t>(IndexAt(index)->header.keyLength);
  std::memcpy(copy->bytes, key, length);
  copy->bytes[length] = 0;
}

// The index's key of `record` copied aside. False when it cannot be computed.
bool CopyRecordKey(int16_t index, const char* record, KeyCopy* copy) {
  const uint8_t* key = ComputeIndexKey(index, record);
  if (key == nullptr) return false;
  CopyKey(index, key, copy);
  return true;
}

// Brings one index of `table` in step with record n. 0 or -1.
int16_t UpdateIndexKeys(int16_t index, TableSlot* table, int32_t n, bool append) {
  KeyCopy fresh;
  if (!CopyRecordKey(index, WorkingRecord(table), &fresh)) return kFailed;
  if (append) return InsertKey(index, fresh.bytes, n) < 0 ? kFailed : kSuccess;
  KeyCopy old;
  if (!CopyRecordKey(index, OldRecord(table), &old)) return kFailed;
  const auto length = static_cast<size_t>(IndexAt(index)->header.keyLength);
  // An unchanged key leaves the index untouched: no page is read or written.
  if (std::memcmp(old.bytes, fresh.bytes, length) == 0) return kSuccess;
  if (DeleteKey(index, old.bytes, n) < 0) return kFailed;
  return InsertKey(index, fresh.bytes, n) < 0 ? kFailed : kSuccess;
}

}  // namespace

int16_t IndexFileHandle(int16_t index) noexcept {
  return IndexAt(index)->fileHandle;
}

bool IndexLeftMarked(int16_t index) noexcept {
  return IndexAt(index)->changeMarked != 0;
}

namespace {

// 1 when the index's key of the record buffer differs from that of the before-image, 0 when
// not, -1 when a key cannot be computed.
int16_t KeyChanges(int16_t index, int16_t table) {
  KeyCopy fresh;
  KeyCopy old;
  if (!CopyRecordKey(index, WorkingRecord(TableAt(table)), &fresh)) return kFailed;
  if (!CopyRecordKey(index, OldRecord(TableAt(table)), &old)) return kFailed;
  const auto length = static_cast<size_t>(IndexAt(index)->header.keyLength);
  return std::memcmp(old.bytes, fresh.bytes, length) == 0 ? 0 : 1;
}

// CheckUniqueKeys for one unique index.
int16_t CheckUniqueKey(int16_t index, int16_t table, int32_t n) {
  KeyCopy search;
  if (!CopyRecordKey(index, WorkingRecord(TableAt(table)), &search)) return kFailed;
  const int16_t r = IndexSeek(index, search.bytes);
  if (r < 0) return kFailed;
  const uint8_t* entry = IndexCurrentEntry(index);
  if (r == kKeyFound && entry != nullptr && EntryRecord(entry) != n) {
    RecordDuplicateKey(index, search.bytes);
    return kDuplicateRefused;
  }
  return kSuccess;
}

}  // namespace

int16_t KeysChange(int16_t table) noexcept {
  int16_t changes = 0;
  ForEachIndexOf(table, [&](int16_t i) {
    changes = KeyChanges(i, table);
    return changes != 0;
  });
  return changes;
}

bool HasUniqueIndex(int16_t table) noexcept {
  return ForEachIndexOf(table, [](int16_t i) { return IndexAt(i)->header.uniqueFlag != 0; }) >= 0;
}

int16_t MarkChangingIndexes(int16_t table, bool append) noexcept {
  const int16_t failedAt = ForEachIndexOf(table, [&](int16_t i) {
    if (!append) {
      const int16_t changes = KeyChanges(i, table);
      if (changes < 0) return true;
      if (changes == 0) return false;
    }
    return MarkIndexChanging(i) < 0;
  });
  return failedAt >= 0 ? kFailed : kSuccess;
}

int16_t SettleIndexes(int16_t table) noexcept {
  int16_t result = kSuccess;
  ForEachIndexOf(table, [&](int16_t i) {
    if (MarkIndexSettled(i) < 0) result = kFailed;
  });
  return result;
}

int16_t CheckUniqueKeys(int16_t table, int32_t n) noexcept {
  if (engine.uniqueCheck == 0) return kSuccess;
  int16_t result = kSuccess;
  ForEachIndexOf(table, [&](int16_t i) {
    if (IndexAt(i)->header.uniqueFlag == 0) return false;
    result = CheckUniqueKey(i, table, n);
    return result != kSuccess;
  });
  return result;
}

int16_t UpdateRecordKeys(int16_t table, int32_t n, bool append) noexcept {
  const int16_t failedAt = ForEachIndexOf(table, [&](int16_t i) {
    const int16_t r = UpdateIndexKeys(i, TableAt(table), n, append);
    ReleaseIndexPosition(i);
    return r < 0;
  });
  return failedAt >= 0 ? kFailed : kSuccess;
}

int16_t IndexEndRecord(int16_t table, bool last, int32_t* record) noexcept {
  *record = 0;
  const int16_t index = TableAt(table)->activeIndex;
  const int16_t r = last ? IndexLast(index) : IndexFirst(index);
  if (r < 0) return kFailed;
  if (r == kPastAll) return kSuccess;
  const uint8_t* entry = IndexCurrentEntry(index);
  // An entry without a record of the table (a damaged file) is an entry past its end.
  if (entry == nullptr || EntryRecord(entry) < 1) {
    RecordError(kIndexEntryPastEnd);
    return kFailed;
  }
  *record = EntryRecord(entry);
  return kSuccess;
}

namespace {

// The current record's entry found again from its key, after the index lost its place (its
// pages were released when another record was read, or it was moved). kResumed when the
// remembered leaf proved the place for a skip by n that stays in that leaf (the index then
// holds that leaf only), kNotResumed after a seek; -1.
int16_t FindCurrentEntry(int16_t index, int32_t current, int32_t n) {
  // The current record's key is known without reading the record when the leaf, read again
  // under the lock, still files the record under the key it had where the position was
  // released: every program keeps the index in step with the table under the same locks, so
  // the key that entry carries is the key the record gives. Otherwise the record is read and
  // its key computed.
  const IndexSlot* slot = IndexAt(index);
  if (slot->released.pageNumber != 0 && slot->released.record == current) {
    uint8_t key[kMaxKeyLength];
    std::memcpy(key, slot->released.key, static_cast<size_t>(slot->header.keyLength));
    const int16_t resumed = ResumeLeafPosition(index, key, current, n);
    if (resumed != kNotResumed) return resumed;
  }
  if (ReadRecord(current) < 0) return kFailed;
  const uint8_t* key = ComputeIndexKey(index, WorkingRecord(CurrentTable()));
  if (key == nullptr) return kFailed;
  const int16_t resumed = ResumeLeafPosition(index, key, current, n);
  if (resumed != kNotResumed) return resumed;
  const int16_t found = IndexFindEntry(index, key, current);
  if (found < 0) return kFailed;
  if (found != kKeyFound) {
    RecordError(kKeyNotFound);
    return kFailed;
  }
  return kNotResumed;
}

// IndexSkipRecord without the count of the walk.
int16_t SkipAlongIndex(int16_t table, int32_t n, int32_t* record) {
  *record = 0;
  const int16_t index = TableAt(table)->activeIndex;
  // The index's lock (with the table's file byte) first: it also covers the record reads.
  if (LockIndexForRead(index) < 0) return kFailed;
  const int32_t current = TableAt(table)->currentRecord;
  const uint8_t* entry = IndexCurrentEntry(index);
  if (entry == nullptr || EntryRecord(entry) != current) {
    const int16_t found = FindCurrentEntry(index, current, n);
    if (found < 0) return kFailed;
    if (found == kResumed) {
      // The move stays in the leaf, so it cannot fail.
      IndexSkip(index, n);
      entry = IndexCurrentEntry(index);
      const int32_t next = entry == nullptr ? 0 : EntryRecord(entry);
      // A position of the leaf alone cannot go on to the next leaf by itself: a later move out
      // of it finds the entry from the root first (below). Reading a record that is not claimed
      // releases it anyway; for a claimed one the whole path from a seek is kept, as without the
      // shortcut.
      if (next >= 1 && IsClaimed(next) == 0) {
        *record = next;
        return kSuccess;
      }
      ReleaseIndexPosition(index);
      IndexAt(index)->released.pageNumber = 0;
      if (FindCurrentEntry(index, current, n) < 0) return kFailed;
    }
  }
  // A move that stays within the leaf the index stands on is made there (what IndexSkip would do,
  // without its descent to the leaf it is already on).
  PageBuffer* top = TopBuffer(index);
  if (top != nullptr && PageIsLeaf(top->page) && top->currentEntry >= 0 &&
      top->currentEntry < PageKeyCount(top->page) &&
      EntryRecord(IndexCurrentEntry(index)) == current) {
    const int64_t to = int64_t{top->currentEntry} + n;
    if (to >= 0 && to < PageKeyCount(top->page)) {
      top->currentEntry = static_cast<int16_t>(to);
      *record = EntryRecord(IndexCurrentEntry(index));
      return kSuccess;
    }
  }
  // A resumed leaf has no pages above it to climb to: the move out of it starts from the same
  // entry found from the root (by the key the leaf files it under, without reading the record:
  // the walk along a leaf leaves the working record as it was), or it would take the leaf's end
  // for the index's.
  if (LeafHeldAlone(index)) {
    uint8_t key[kMaxKeyLength];
    std::memcpy(key, EntryKey(IndexCurrentEntry(index)),
                static_cast<size_t>(IndexAt(index)->header.keyLength));
    ReleaseIndexPosition(index);
    IndexAt(index)->released.pageNumber = 0;
    const int16_t found = IndexFindEntry(index, key, current);
    if (found < 0) return kFailed;
    if (found != kKeyFound) {
      RecordError(kKeyNotFound);
      return kFailed;
    }
  }
  const int32_t moved = IndexSkip(index, n);
  if (moved == n) {
    entry = IndexCurrentEntry(index);
    if (entry == nullptr) {
      RecordError(kInternalError);
      return kFailed;
    }
    *record = EntryRecord(entry);
    return kSuccess;
  }
  if (moved == -n) return kFailed;
  return 1;
}

}  // namespace

void ForgetIndexReads(int16_t table) noexcept {
  ForEachIndexOf(table, [](int16_t i) {
    ReleaseIndexPosition(i);
    ForgetIndexPages(i);
    EndWalk(i);
    IndexAt(i)->released.pageNumber = 0;
  });
}

int16_t IndexSkipRecord(int16_t table, int32_t n, int32_t* record) noexcept {
  const int32_t from = TableAt(table)->currentRecord;
  const int16_t r = SkipAlongIndex(table, n, record);
  const int16_t index = TableAt(table)->activeIndex;
  if (r == kSuccess) return CountWalkStep(index, from, n, *record);
  EndWalk(index);
  return r;
}

int16_t IndexWalkRecords(int16_t table, int32_t step, int32_t most, int32_t* records,
                         int32_t* count) noexcept {
  *count = 0;
  const int32_t from = TableAt(table)->currentRecord;
  int16_t r = kSuccess;
  while (*count < most) {
    int32_t record = 0;
    r = SkipAlongIndex(table, step, &record);
    if (r != kSuccess) break;
    records[(*count)++] = record;
    // On along the leaf the step reached, entry by entry, as long as the moves stay in it.
    const int16_t index = TableAt(table)->activeIndex;
    PageBuffer* top = TopBuffer(index);
    if (top != nullptr && PageIsLeaf(top->page)) {
      const int32_t keys = PageKeyCount(top->page);
      const int16_t entrySize = IndexAt(index)->header.entrySize;
      for (int32_t at = top->currentEntry + step; *count < most && at >= 0 && at < keys;
           at += step) {
        top->currentEntry = static_cast<int16_t>(at);
        records[(*count)++] = EntryRecord(PageEntry(top->page, entrySize, at));
      }
    }
    TableAt(table)->currentRecord = records[*count - 1];
  }
  const int16_t index = TableAt(table)->activeIndex;
  // The walk is counted as its steps one by one would be: the records past the step that would
  // have failed are not answered, so the failure falls on a step the caller takes.
  const int64_t left = WalkStepsLeft(index, from, step);
  if (*count > left) {
    *count = static_cast<int32_t>(left);
    EndWalk(index);
    RecordError(kInternalError);
    return kFailed;
  }
  if (*count > 0 && CountWalkStep(index, from, *count * step, records[*count - 1]) < 0) {
    return kFailed;
  }
  if (r != kSuccess) EndWalk(index);
  return r;
}

namespace {

const IndexHooks kIndexHooks = {
    ReleaseIndexPositions, CheckUniqueKeys,     UpdateRecordKeys,
    RebuildTableIndexes,   CloseIndex,          IndexFileHandle,
    PrepareIndexForCall,   RecoverIndex,        KeysChange,
    HasUniqueIndex,        MarkChangingIndexes, SettleIndexes,
    IndexEndRecord,        IndexSkipRecord,     IndexWalkRecords,
    BatchKeysRefused,      ForgetIndexReads,    IndexLeftMarked,
};

}  // namespace

const IndexHooks& IndexLayerHooks() noexcept {
  return kIndexHooks;
}

}  // namespace tarnwick
