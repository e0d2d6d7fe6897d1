#include "table/table_locks.h"

#include <utility>

#include "storage/engine_variables.h"
#include "storage/file_locks.h"
#include "table/index_hooks.h"
#include "table/record_storage.h"
#include "table/table_chains.h"
#include "table/table_journal.h"
#include "table/table_slot.h"

namespace tarnwick {

namespace {

constexpr int64_t kFileLock = kTableFileLock;
constexpr int64_t kAppendLock = kTableAppendLock;
constexpr int64_t kRecordLocks = kLockAreaStart + 16;
constexpr int64_t kMemoLock = kLockAreaStart;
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
int RankHeld(int16_t table) {
  const TableSlot* slot = TableAt(table);
  int highest = -1;
  int rank = kFirstIndexRank;
  ForEachIndexOf(table, [&](int16_t i) {
    if (HoldsAnyLock(IndexFileHandle(i))) highest = rank;
    ++rank;
  });
  if (highest >= 0) return highest;
  const int64_t offset = HighestHeldOffset(slot->fileHandle);
  if (offset >= kRecordLocks) return kRecordRank;
  if (offset == kAppendLock) return kAppendRank;
  if (slot->memoHandle >= 0 && HoldsAnyLock(slot->memoHandle)) return kMemoRank;
  return offset == kFileLock ? kFileRank : -1;
}

// Whether the call holds a lock that keeps the whole-table work out: any lock of the table
// file (its file byte, append byte or a record). A read needs nothing more then. (An index's
// lock does not count: a program packing the table without that index open never takes it.)
bool Guarded(int16_t table) {
  return HoldsAnyLock(TableAt(table)->fileHandle);
}

// The locks of an access, in order. Answers their number.
//
// Pack, removal and the other whole-table work take every lock a writer or reader of records
// takes (the file byte, the append byte, all record bytes, the indexes), so each of those needs
// only its own: a plain read the file byte shared, an append the append byte, a rewrite its
// record's byte, an index change the index's byte, an index read the index's byte and (when
// nothing of the table file is held yet) the file byte shared. Whoever holds any of them keeps the
// whole-table work out.
int Needs(int16_t table, TableAccess access, int32_t record, LockNeed* needs, int capacity) {
  const TableSlot* slot = TableAt(table);
  const bool whole = access == TableAccess::kWhole;
  int n = 0;
  // Index readers take it too: the records an index names are read under the same locks, and
  // the file byte comes first in the order.
  if (whole || access == TableAccess::kRead || access == TableAccess::kMemoWrite ||
      (access == TableAccess::kIndexRead && !Guarded(table))) {
    needs[n++] = {kFileRank, slot->fileHandle, kFileLock,
                  whole ? LockMode::kExclusive : LockMode::kShared, -1};
  }
  if (access == TableAccess::kMemoWrite && slot->memoHandle >= 0) {
    needs[n++] = {kMemoRank, slot->memoHandle, kMemoLock, LockMode::kExclusive, -1};
  }
  if (whole || access == TableAccess::kAppend) {
    needs[n++] = {kAppendRank, slot->fileHandle, kAppendLock, LockMode::kExclusive, -1};
  }
  if (whole) {
    needs[n++] = {kRecordRank, slot->fileHandle, kRecordLocks, LockMode::kExclusive, -1,
                  kAllRecords};
  }
  if (access == TableAccess::kRewrite || access == TableAccess::kRecord) {
    needs[n++] = {kRecordRank, slot->fileHandle, kRecordLocks + record, LockMode::kExclusive, -1};
  }
  if (access == TableAccess::kRead || access == TableAccess::kMemoWrite ||
      access == TableAccess::kRecord) {
    return n;
  }
  const LockMode indexMode =
      access == TableAccess::kIndexRead ? LockMode::kShared : LockMode::kExclusive;
  int rank = kFirstIndexRank;
  ForEachIndexOf(table, [&](int16_t i) {
    if (n >= capacity) return true;
    needs[n++] = {rank++, IndexFileHandle(i), kIndexLock, indexMode, i};
    return false;
  });
  return n;
}

bool Writes(TableAccess access) {
  return access != TableAccess::kRead && access != TableAccess::kIndexRead;
}

int16_t LockFailed(TableAccess access) {
  RecordError(Writes(access) ? kWriteFailed : kReadFailed);
  return kFailed;
}

// Numbers (of indexes, of tables) met once in this call; emptied when the call ends.
struct CallSet {
  static constexpr int kCapacity = 64;
  int16_t items[kCapacity];
  int count = 0;
  // Whether n was in the set; it is afterwards (while there is room).
  bool Visit(int16_t n) {
    for (int i = 0; i < count; ++i) {
      if (items[i] == n) return true;
    }
    if (count < kCapacity) items[count++] = n;
    return false;
  }
  bool Contains(int16_t n) const {
    for (int i = 0; i < count; ++i) {
      if (items[i] == n) return true;
    }
    return false;
  }
};

// Indexes whose rebuild was tried in this call. A rebuild that fails (a unique index over equal
// keys, a write error) leaves the marker in place: the index stays unusable, but the call goes
// on with the table's other indexes, and the rebuild is tried again by the next call.
CallSet tried;

// Rebuilds the index (the whole table held) once per call. The call's last error stays as it
// was when the rebuild fails.
void TryRecovery(int16_t index) {
  if (tried.Visit(index)) return;
  const int16_t lastError = engine.lastError;
  if (RecoverIndex(index) < 0) RecordError(lastError);
}

enum class Outcome { kDone, kRestart, kRecover, kFailed };

// One pass over the needs. kRestart when the table's locks had to be given back to keep the
// order; kRecover when an index was found left mid-change by a program that died. *unguarded
// becomes true when the table's file is left without any lock on the way (whole-table work
// could have run then).
Outcome TakeNeeds(int16_t table, TableAccess access, const LockNeed* needs, int count,
                  bool mayRestart, int16_t* dirtyIndex, bool* unguarded) {
  for (int k = 0; k < count; ++k) {
    const LockNeed& need = needs[k];
    const LockMode held = HeldLock(need.handle, need.offset);
    if (held >= need.mode) continue;
    // A record is held when every record is.
    if (need.rank == kRecordRank &&
        HeldLock(need.handle, kRecordLocks) == LockMode::kExclusive) {
      continue;
    }
    if (held != LockMode::kNone || RankHeld(table) > need.rank) {
      if (!mayRestart) return Outcome::kFailed;
      UnlockTable(table);
      *unguarded = true;
      return Outcome::kRestart;
    }
    // A table holds one record at a time: the record of an earlier write goes first.
    if (need.rank == kRecordRank && need.length == 1) {
      const int64_t other = HighestHeldOffset(need.handle);
      if (other > kRecordLocks) {
        UnlockRegion(need.handle, other, 1);
        if (!Guarded(table)) *unguarded = true;
      }
    }
    if (LockRegion(need.handle, need.offset, need.length, 1, need.mode) != kSuccess) {
      LockFailed(access);
      return Outcome::kFailed;
    }
    if (need.index >= 0) {
      // The first lock of an index in a call: what this engine remembers of it (the header's
      // root and page count, a position) may be out of date; the file says what holds now.
      const int16_t state = PrepareIndexForCall(need.index);
      if (state < 0) return Outcome::kFailed;
      if (state == kIndexLeftMidChange && !tried.Contains(need.index)) {
        *dirtyIndex = need.index;
        return Outcome::kRecover;
      }
    }
  }
  return Outcome::kDone;
}

// A pack or removal whose program died left its journal, and the table half moved. Looked for
// whenever a call takes the table's locks after a moment in which its file held none (the start
// of every call among them), once they are held: they keep any pack or removal out, so a journal
// found was left by one that died, even one that began and died while this call waited for the
// locks. It is undone before the call reads or writes the table (an append onto it would be cut
// by the undo) or rebuilds an index from it; the table's locks are given back for that. This
// program's own pack finds its own journal, and leaves it (JournalOpen). kUndone when the
// caller must take its locks again; kFailed when the journal stays and the access may not go
// on: a write or a rebuild. A read goes on over a journal this program may not undo, as an open
// that may not write the table does.
enum class DeadPack { kNone, kUndone, kFailed };

DeadPack UndoDeadPack(int16_t table, bool reads, bool triedBefore) {
  if (JournalOpen() || !TableJournalPresent(TableFilePath(TableAt(table)))) return DeadPack::kNone;
  if (triedBefore) {
    if (reads) return DeadPack::kNone;
    RecordError(kRepairFailed);
    return DeadPack::kFailed;
  }
  UnlockTable(table);
  return RecoverTableJournal(TableFilePath(TableAt(table))) < 0 ? DeadPack::kFailed
                                                                : DeadPack::kUndone;
}

}  // namespace

int16_t LockWholeTable(FileHandle tableFile) noexcept {
  for (const auto& [offset, length] : {std::pair{kFileLock, int64_t{1}},
                                       std::pair{kAppendLock, int64_t{1}},
                                       std::pair{kRecordLocks, kAllRecords}}) {
    if (LockRegion(tableFile, offset, length, 1, LockMode::kExclusive) != kSuccess) return kFailed;
  }
  return kSuccess;
}

int16_t LockTable(int16_t table, TableAccess access, int32_t record) noexcept {
  if (access == TableAccess::kRead && Guarded(table)) return kSuccess;
  constexpr int kCapacity = 64;
  LockNeed needs[kCapacity];
  bool unguarded = !Guarded(table);
  bool undoTried = false;
  // Each index found mid-change is rebuilt once; a table has few indexes.
  for (int round = 0; round < kCapacity; ++round) {
    const int count = Needs(table, access, record, needs, kCapacity);
    int16_t dirty = -1;
    Outcome outcome = TakeNeeds(table, access, needs, count, true, &dirty, &unguarded);
    if (outcome == Outcome::kRestart) {
      outcome = TakeNeeds(table, access, needs, count, false, &dirty, &unguarded);
    }
    if (outcome == Outcome::kFailed) return kFailed;
    if (unguarded) {
      unguarded = false;
      const bool reads = !Writes(access) && outcome == Outcome::kDone;
      const DeadPack dead = UndoDeadPack(table, reads, undoTried);
      if (dead == DeadPack::kFailed) return kFailed;
      if (dead == DeadPack::kUndone) {
        undoTried = true;
        unguarded = true;
        continue;
      }
    }
    if (outcome == Outcome::kDone) return kSuccess;
    if (access == TableAccess::kWhole) {
      // The whole table is held, and the damaged index's own lock: it is rebuilt now, and the
      // locks still missing are taken in the next round.
      TryRecovery(dirty);
      continue;
    }
    // A rebuild needs the whole table: the locks go back, the whole table is taken (which
    // finds the index again and rebuilds it), and the access starts over.
    UnlockTable(table);
    const int16_t whole = LockTable(table, TableAccess::kWhole);
    UnlockTable(table);
    unguarded = true;
    if (whole < 0) return kFailed;
  }
  RecordError(kInternalError);
  return kFailed;
}

bool HoldsRecord(int16_t table, int32_t record) noexcept {
  const FileHandle file = TableAt(table)->fileHandle;
  return HeldLock(file, kRecordLocks + record) == LockMode::kExclusive ||
         HeldLock(file, kRecordLocks) == LockMode::kExclusive;
}

void UnlockTable(int16_t table) noexcept {
  // No index page is kept without its lock, and no record proven under one.
  ReleaseIndexPositions(table);
  ForgetProvenRecord(table);
  ForEachIndexOf(table, [](int16_t i) { ReleaseFileLocks(IndexFileHandle(i)); });
  const TableSlot* slot = TableAt(table);
  if (slot->memoHandle >= 0) ReleaseFileLocks(slot->memoHandle);
  ReleaseFileLocks(slot->fileHandle);
}

void EndTableCall() noexcept {
  ForEachOpenTable([](int16_t t) { ReleaseIndexPositions(t); });
  ForgetProvenRecord(-1);
  tried.count = 0;
  ReleaseCallLocks();
}

}  // namespace tarnwick
