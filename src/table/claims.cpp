/*
 * Keeps each table's claims in two slot fields, lockState and lockedRecord. Append and file claims
 * first take the matching lock through AcquireTable and change the fields only once it is held;
 * record claims change lockedRecord alone. The functions for the current table pass file claims
 * and releases on to the ones that take a table number.
 */
#include "table/claims.h"

#include "storage/engine_variables.h"
#include "table/index_hooks.h"
#include "table/table_locks.h"
#include "table/table_recovery.h"
#include "table/table_slot.h"

namespace tarnwick {

namespace {

int16_t NoTable() {
  RecordError(kNoCurrentTable);
  return kFailed;
}

}  // namespace

int16_t IsClaimed(int32_t n) noexcept {
  TableSlot* table = CurrentTable();
  if (table == nullptr) return 0;
  if (table->lockState == kClaimFile || table->lockState == kClaimAppend) return 1;
  // lockedRecord 0 means no record is held, so n must be at least 1 or record 0 would seem
  // claimed.
  return n >= 1 && n == table->lockedRecord ? 1 : 0;
}

int16_t ClaimRecord(int32_t n) noexcept {
  TableSlot* table = CurrentTable();
  if (table == nullptr) return NoTable();
  if (table->lockState == kClaimFile || n == table->lockedRecord) return kSuccess;
  // Gives up only the old record; an append claim stays.
  if (table->lockedRecord > 0) ReleaseClaims(kReleaseRecord);
  table->lockedRecord = n;
  return kSuccess;
}

int16_t ClaimAppend() noexcept {
  TableSlot* table = CurrentTable();
  if (table == nullptr) return NoTable();
  // The lock is taken even when the bookkeeping says the position is claimed: a claim can
  // outlast the call that made it, a lock never does.
  if (AcquireTable(RunningCall(), engine.currentTable, TableAccess::kAppend) < 0) return kFailed;
  table = CurrentTable();
  // A file claim already covers the append position and must not be narrowed to it.
  if (table->lockState != kClaimFile) table->lockState = kClaimAppend;
  return kSuccess;
}

int16_t ClaimFile() noexcept {
  if (CurrentTable() == nullptr) return NoTable();
  return ClaimTableFile(engine.currentTable);
}

int16_t ClaimTableFile(int16_t number) noexcept {
  if (AcquireTable(RunningCall(), number, TableAccess::kWhole) < 0) return kFailed;
  if (TableAt(number)->lockState == kClaimFile) return kSuccess;
  // Drops any append or record claim before the file claim replaces them, so lockedRecord is 0
  // while the file is claimed.
  ReleaseTableClaims(number, kReleaseAll);
  TableAt(number)->lockState = kClaimFile;
  return kSuccess;
}

int16_t ReleaseClaims(int16_t what) noexcept {
  if (CurrentTable() == nullptr) return NoTable();
  return ReleaseTableClaims(engine.currentTable, what);
}

int16_t ReleaseTableClaims(int16_t number, int16_t what) noexcept {
  if (what == kReleaseAll) IndexSteps().releaseIndexPositions(number);
  TableSlot* table = TableAt(number);
  // A file claim ends only with kReleaseAll; releasing just the append position or a record leaves
  // it standing.
  if (table->lockState == kClaimFile && what == kReleaseAll) {
    table->lockState = kClaimNone;
    table->lockedRecord = 0;
    return kSuccess;
  }
  if (table->lockState == kClaimAppend && (what == kReleaseAll || what == kReleaseAppend)) {
    table->lockState = kClaimNone;
  }
  if (table->lockedRecord > 0 && (what == kReleaseAll || what == kReleaseRecord)) {
    table->lockedRecord = 0;
  }
  return kSuccess;
}

}  // namespace tarnwick
