#include "table/table_locks.h"

#include <cstring>
#include <utility>

#include "storage/engine_variables.h"
#include "storage/file_layer.h"
#include "storage/file_locks.h"
#include "table/append_mark.h"
#include "table/index_hooks.h"
#include "table/record_storage.h"
#include "table/table_call.h"
#include "table/table_chains.h"
#include "table/table_format.h"
#include "table/table_journal.h"
#include "table/table_slot.h"
#include "util/assert.h"

namespace tarnwick {

namespace {

constexpr int64_t kFileLock = kTableFileLock;
constexpr int64_t kAppendLock = kTableAppendLock;
constexpr int64_t kRecordLocks = kLockAreaStart + 16;
constexpr int64_t kMemoLock = kMemoFileLock;
constexpr int64_t kIndexLock = kIndexFileLock;

// Ranks give the order in which a table's locks are taken.
constexpr int kFileRank = 0;
constexpr int kMemoRank = 1;
constexpr int kAppendRank = 2;
constexpr int kRecordRank = 3;
constexpr int kFirstIndexRank = 4;

struct LockNeed {
  int rank;
  FileHandle handle;
  int64_t offset;
  LockMode mode;
  int16_t index;       // the index whose lock this is, -1 for the table's own
  int64_t length = 1;  // every record at once for the whole table
};

// Every record byte from record 1 on: what the whole table takes besides its file byte.
constexpr int64_t kAllRecords = INT64_MAX - kRecordLocks;

// The highest rank of a lock the call holds on the table's files, -1 for none.
int RankHeld(const CallLocks& locks, int16_t table) {
  const TableSlot* slot = TableAt(table);
  int highest = -1;
  int rank = kFirstIndexRank;
  ForEachIndexOf(table, [&](int16_t i) {
    if (HoldsAnyLock(locks, IndexSteps().indexFileHandle(i))) highest = rank;
    ++rank;
  });
  if (highest >= 0) return highest;
  const int64_t offset = HighestHeldOffset(locks, slot->fileHandle);
  if (offset >= kRecordLocks) return kRecordRank;
  if (offset == kAppendLock) return kAppendRank;
  if (slot->memoHandle >= 0 && HoldsAnyLock(locks, slot->memoHandle)) return kMemoRank;
  return offset == kFileLock ? kFileRank : -1;
}

// Whether the call holds a lock that keeps the whole-table work out: any lock of the table
// file (its file byte, append byte or a record). A read needs nothing more then. (An index's
// lock does not count: a program packing the table without that index open never takes it.)
bool Guarded(const CallLocks& locks, int16_t table) {
  return HoldsAnyLock(locks, TableAt(table)->fileHandle);
}

// The locks of an access, in order. Answers their number.
//
// Pack, removal and the other whole-table work take every lock a writer or reader of records
// takes (the file byte, the append byte, all record bytes, the indexes), so each of those needs
// only its own: a plain read the file byte shared, an append the append byte, a rewrite its
// record's byte, an index change the index's byte, an index read the index's byte and (when
// nothing of the table file is held yet) the file byte shared. Whoever holds any of them keeps the
// whole-table work out.
int Needs(const CallLocks& locks, int16_t table, TableAccess access, int32_t record,
          LockNeed* needs, int capacity) {
  const TableSlot* slot = TableAt(table);
  const bool whole = access == TableAccess::kWhole;
  int n = 0;
  // Index readers take it too: the records an index names are read under the same locks, and
  // the file byte comes first in the order.
  if (whole || access == TableAccess::kRead || access == TableAccess::kMemoWrite ||
      (access == TableAccess::kIndexRead && !Guarded(locks, table))) {
    needs[n++] = {kFileRank, slot->fileHandle, kFileLock,
                  whole ? LockMode::kExclusive : LockMode::kShared, -1};
  }
  if ((access == TableAccess::kMemoWrite || access == TableAccess::kAppendMemos) &&
      slot->memoHandle >= 0) {
    needs[n++] = {kMemoRank, slot->memoHandle, kMemoLock, LockMode::kExclusive, -1};
  }
  if (whole || access == TableAccess::kAppend || access == TableAccess::kAppendMemos ||
      access == TableAccess::kAppendPosition) {
    needs[n++] = {kAppendRank, slot->fileHandle, kAppendLock, LockMode::kExclusive, -1};
  }
  if (whole) {
    needs[n++] = {kRecordRank, slot->fileHandle, kRecordLocks, LockMode::kExclusive,
                  -1,          kAllRecords};
  }
  if (access == TableAccess::kRewrite || access == TableAccess::kRecord) {
    needs[n++] = {kRecordRank, slot->fileHandle, kRecordLocks + record, LockMode::kExclusive, -1};
  }
  if (access == TableAccess::kRead || access == TableAccess::kMemoWrite ||
      access == TableAccess::kRecord || access == TableAccess::kAppendPosition) {
    return n;
  }
  const LockMode indexMode =
      access == TableAccess::kIndexRead ? LockMode::kShared : LockMode::kExclusive;
  int rank = kFirstIndexRank;
  ForEachIndexOf(table, [&](int16_t i) {
    if (n >= capacity) return true;
    needs[n++] = {rank++, IndexSteps().indexFileHandle(i), kIndexLock, indexMode, i};
    return false;
  });
  return n;
}

bool Writes(TableAccess access) {
  return access != TableAccess::kRead && access != TableAccess::kIndexRead;
}

int16_t LockFailed(TableAccess access) {
  const bool writes = Writes(access);
  RecordFileCause(writes ? kWriteFailed : kReadFailed,
                  writes ? "lock for writing not granted" : "lock for reading not granted",
                  nullptr);
  return kFailed;
}

enum class Outcome { kDone, kRestart, kRecover, kFailed };

// One pass over the needs. kRestart when the table's locks had to be given back to keep the
// order; kRecover when an index was found left mid-change by a program that died (and its
// rebuild was not tried yet in this call). *unguarded becomes true when the table's file is left
// without any lock on the way (whole-table work could have run then).
Outcome TakeNeeds(TableCall& call, int16_t table, TableAccess access, const LockNeed* needs,
                  int count, bool mayRestart, int16_t* dirtyIndex, bool* unguarded) {
  CallLocks& locks = call.locks;
  for (int k = 0; k < count; ++k) {
    const LockNeed& need = needs[k];
    const LockMode held = HeldLock(locks, need.handle, need.offset);
    if (held >= need.mode) continue;
    // A record is held when every record is.
    if (need.rank == kRecordRank &&
        HeldLock(locks, need.handle, kRecordLocks) == LockMode::kExclusive) {
      continue;
    }
    if (held != LockMode::kNone || RankHeld(locks, table) > need.rank) {
      if (!mayRestart) return Outcome::kFailed;
      UnlockTable(call, table);
      *unguarded = true;
      return Outcome::kRestart;
    }
    // A table holds one record at a time: the record of an earlier write goes first.
    if (need.rank == kRecordRank && need.length == 1) {
      const int64_t other = HighestHeldOffset(locks, need.handle);
      if (other > kRecordLocks) {
        UnlockRegion(locks, need.handle, other, 1);
        if (!Guarded(locks, table)) *unguarded = true;
      }
    }
    // The order of the table's locks: nothing later in it is held when a lock is asked for.
    TW_ASSERT(RankHeld(locks, table) <= need.rank);
    if (LockRegion(locks, need.handle, need.offset, need.length, 1, need.mode) != kSuccess) {
      LockFailed(access);
      return Outcome::kFailed;
    }
    if (need.index >= 0) {
      // The first lock of an index in a call: what this engine remembers of it (the header's
      // root and page count, a position) may be out of date; the file says what holds now.
      const int16_t state = IndexSteps().prepareIndexForCall(need.index);
      if (state < 0) return Outcome::kFailed;
      if (state == kIndexLeftMidChange && !call.tried.Contains(need.index)) {
        *dirtyIndex = need.index;
        return Outcome::kRecover;
      }
    }
  }
  return Outcome::kDone;
}

// Whether a pack or removal whose program died left its journal beside the table: looked for
// whenever a call takes the table's locks after a moment in which its file held none (the start
// of every call among them), once they are held: they keep any pack or removal out, so a journal
// found was left by one that died, even one that began and died while this call waited for the
// locks. This call's own pack finds its own journal, and leaves it.
bool DeadPackJournal(const TableCall& call, int16_t table) {
  if (call.journal.active) return false;
  return TableJournalPresent(TableFilePath(TableAt(table)));
}

// Whether header byte 14 holds the batch mark (batch_append.h), when this call did not try to
// clear it already. The same read brings bytes 12..15 into the call, which the count's writes
// under the append position just taken put back as they are (append_mark.h).
bool DeadBatchMarked(TableCall& call, int16_t table) {
  if (call.tried.Contains(DeadBatchMark(table))) return false;
  uint8_t tail[kHeaderTailSize];
  if (FileReadAt(TableAt(table)->fileHandle, kHeaderTailOffset, tail, kHeaderTailSize) !=
      kHeaderTailSize) {
    return false;
  }
  if (tail[kBatchMarkOffset - kHeaderTailOffset] == 1) return true;
  call.headerTail.table = table;
  std::memcpy(call.headerTail.bytes, tail, kHeaderTailSize);
  return false;
}

// The locks are given back and the caller told what the table needs first.
int16_t AskForRecovery(TableCall& call, int16_t table, TableRecovery what, int16_t index) {
  UnlockTable(call, table);
  ++call.lockRestarts;
  call.recovery = CallRecovery{table, what, index};
  return kRecoveryNeeded;
}

}  // namespace

int16_t LockWholeTable(CallLocks& locks, FileHandle tableFile) noexcept {
  for (const auto& [offset, length] :
       {std::pair{kFileLock, int64_t{1}}, std::pair{kAppendLock, int64_t{1}},
        std::pair{kRecordLocks, kAllRecords}}) {
    if (LockRegion(locks, tableFile, offset, length, 1, LockMode::kExclusive) != kSuccess) {
      return kFailed;
    }
  }
  return kSuccess;
}

int16_t LockTable(TableCall& call, int16_t table, TableAccess access, int32_t record) noexcept {
  if (access == TableAccess::kRead && Guarded(call.locks, table)) return kSuccess;
  constexpr int kCapacity = 64;
  LockNeed needs[kCapacity];
  bool unguarded = !Guarded(call.locks, table);
  const bool takesAppend =
      (access == TableAccess::kAppend || access == TableAccess::kAppendMemos ||
       access == TableAccess::kAppendPosition || access == TableAccess::kWhole) &&
      HeldLock(call.locks, TableAt(table)->fileHandle, kAppendLock) != LockMode::kExclusive;
  const int count = Needs(call.locks, table, access, record, needs, kCapacity);
  int16_t dirty = -1;
  Outcome outcome = TakeNeeds(call, table, access, needs, count, true, &dirty, &unguarded);
  if (outcome == Outcome::kRestart) {
    // The locks given back to keep the order: whatever the caller proved under them is gone
    // (UnlockTable dropped it from the call), which the count of restarts tells it.
    ++call.lockRestarts;
    outcome = TakeNeeds(call, table, access, needs, count, false, &dirty, &unguarded);
  }
  if (outcome == Outcome::kFailed) return kFailed;
  if (unguarded && DeadPackJournal(call, table)) {
    // A read goes on over a journal this call already tried and failed to undo (as an open
    // that may not write the table does); a write may not.
    if (!call.tried.Contains(DeadPackMark(table))) {
      return AskForRecovery(call, table, TableRecovery::kDeadPack, -1);
    }
    if (Writes(access) || outcome == Outcome::kRecover) {
      UnlockTable(call, table);
      RecordError(kRepairFailed);
      return kFailed;
    }
  }
  if (outcome == Outcome::kRecover) {
    return AskForRecovery(call, table, TableRecovery::kMarkedIndex, dirty);
  }
  // A batch append holds the append position from setting its mark to clearing it: a mark found
  // by whoever just took that position was left by a batch that died. Its records past the count
  // are cut before anything counts them (an append after them, a rebuild over them).
  if (takesAppend && DeadBatchMarked(call, table)) {
    return AskForRecovery(call, table, TableRecovery::kDeadBatch, -1);
  }
  return kSuccess;
}

bool HoldsRecord(const TableCall& call, int16_t table, int32_t record) noexcept {
  const FileHandle file = TableAt(table)->fileHandle;
  return HeldLock(call.locks, file, kRecordLocks + record) == LockMode::kExclusive ||
         HeldLock(call.locks, file, kRecordLocks) == LockMode::kExclusive;
}

bool HoldsWholeTable(const TableCall& call, int16_t table) noexcept {
  const FileHandle file = TableAt(table)->fileHandle;
  return HeldLock(call.locks, file, kFileLock) == LockMode::kExclusive &&
         HeldLock(call.locks, file, kRecordLocks) == LockMode::kExclusive;
}

bool HoldsAppend(const TableCall& call, int16_t table) noexcept {
  return HeldLock(call.locks, TableAt(table)->fileHandle, kAppendLock) == LockMode::kExclusive;
}

void UnlockTable(TableCall& call, int16_t table) noexcept {
  // No index page is kept without its lock, and no record proven under one.
  IndexSteps().releaseIndexPositions(table);
  if (table < 0 || call.proven.table == table) call.proven = ProvenRecord{};
  if (call.headerTail.table == table) call.headerTail = HeaderTailProof{};
  ForEachIndexOf(table,
                 [&](int16_t i) { ReleaseFileLocks(call.locks, IndexSteps().indexFileHandle(i)); });
  const TableSlot* slot = TableAt(table);
  if (slot->memoHandle >= 0) ReleaseFileLocks(call.locks, slot->memoHandle);
  ReleaseFileLocks(call.locks, slot->fileHandle);
}

}  // namespace tarnwick
