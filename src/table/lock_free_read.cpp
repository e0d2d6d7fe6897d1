#include "table/lock_free_read.h"

#include <atomic>
#include <cstring>
#include <new>

#include "storage/file_locks.h"
#include "table/index_hooks.h"
#include "table/table_chains.h"
#include "table/table_change.h"
#include "table/table_slot.h"

namespace tarnwick {

namespace {

std::atomic<int64_t> accepted{0};
std::atomic<int64_t> refused{0};

// The counters of every index of the table, in chain order; whether each index is trusted with
// its header proven, its counters settled and no change of this program's own left marked on it
// (only then may the attempt read index pages: a failed change of this program's leaves the
// counters and the header proof standing, and only the mark tells that the index waits for its
// rebuild under the locks). False
// when the table has more indexes than the start has room for, or holds a lock of one.
bool IndexCounters(const TableCall& call, int16_t table, LockFreeStart* start,
                   bool* indexesTrusted) {
  start->indexCount = 0;
  *indexesTrusted = true;
  const bool refused =
      ForEachIndexOf(table, [&](int16_t i) {
        const FileHandle file = IndexSteps().indexFileHandle(i);
        if (start->indexCount == LockFreeStart::kMaxIndexes || HoldsAnyLock(call.locks, file)) {
          return true;
        }
        ChangeCounters counters;
        if (IndexSteps().indexLeftMarked(i) || !ChangeUnchanged(file) ||
            (ChangeViewOf(file).proofs & kProofIndexHeaderRead) == 0 ||
            !ReadChangeCounters(file, &counters) || !counters.Settled()) {
          *indexesTrusted = false;
        }
        start->indexes[start->indexCount++] = counters;
        return false;
      }) >= 0;
  return !refused;
}

bool NothingMoved(int16_t table, const LockFreeStart& start) {
  ChangeCounters counters;
  if (!ReadChangeCounters(TableAt(table)->fileHandle, &counters) || !(counters == start.table)) {
    return false;
  }
  int k = 0;
  const bool moved = ForEachIndexOf(table, [&](int16_t i) {
                       ChangeCounters now;
                       return k >= start.indexCount ||
                              !ReadChangeCounters(IndexSteps().indexFileHandle(i), &now) ||
                              !(now == start.indexes[k++]);
                     }) >= 0;
  return !moved && k == start.indexCount;
}

}  // namespace

bool BeginLockFreeRead(TableCall& call, int16_t table, LockFreeStart* start) noexcept {
  if (table < 0 || engine.filter != nullptr || call.lockFreeTable >= 0) return false;
  TableSlot* slot = TableAt(table);
  const FileHandle file = slot->fileHandle;
  bool indexesTrusted = false;
  if (HoldsAnyLock(call.locks, file) || ChangeInProgressHere(file) ||
      !TableProved(table, kProofNoJournal) || !ReadChangeCounters(file, &start->table) ||
      !start->table.Settled() || !IndexCounters(call, table, start, &indexesTrusted)) {
    return false;
  }
  const auto length = static_cast<size_t>(slot->recordLength);
  start->working = length <= sizeof start->room ? start->room : new (std::nothrow) char[length];
  if (start->working == nullptr) return false;
  std::memcpy(start->working, WorkingRecord(slot), static_cast<size_t>(slot->recordLength));
  start->currentRecord = slot->currentRecord;
  start->lockedRecord = slot->lockedRecord;
  start->lockState = slot->lockState;
  start->lastError = engine.lastError;
  call.lockFreeTable = table;
  call.lockFreeIndexes = indexesTrusted;
  call.lockFreeSpoiled = false;
  return true;
}

bool EndLockFreeRead(TableCall& call, int16_t table, LockFreeStart* start) noexcept {
  call.lockFreeTable = -1;
  TableSlot* slot = TableAt(table);
  const bool stands = !call.lockFreeSpoiled && NothingMoved(table, *start);
  if (!stands) {
    // What the attempt read may be torn: nothing of it is kept.
    slot->currentRecord = start->currentRecord;
    slot->lockedRecord = start->lockedRecord;
    slot->lockState = start->lockState;
    std::memcpy(WorkingRecord(slot), start->working, static_cast<size_t>(slot->recordLength));
    engine.lastError = start->lastError;
    IndexSteps().forgetIndexReads(table);
    ChangeViewOf(slot->fileHandle).provenRecord = 0;
  }
  if (start->working != start->room) delete[] start->working;
  start->working = nullptr;
  (stands ? accepted : refused).fetch_add(1, std::memory_order_relaxed);
  return stands;
}

LockFreeFigures LockFreeReadFigures() noexcept {
  return {accepted.load(), refused.load()};
}

}  // namespace tarnwick
