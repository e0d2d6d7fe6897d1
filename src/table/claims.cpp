#include "table/claims.h"

#include "host/engine_state.h"
#include "storage/file_layer.h"
#include "table/index_hooks.h"
#include "table/table_format.h"
#include "table/table_slot.h"

namespace tarnwick {

namespace {

// The claims are mirrored to the file layer's region calls, which grant them at once: the
// regions are those a locking platform would guard (a record; the header count and the end
// of the file for an append; everything for the file).
constexpr int32_t kWholeFile = INT32_MAX;

int32_t RecordRegion(const TableSlot* table, int32_t n) {
  int64_t offset = HeaderLength(table) + (static_cast<int64_t>(n) - 1) * table->recordLength;
  return offset > kWholeFile ? kWholeFile : static_cast<int32_t>(offset);
}

int16_t NoTable() {
  RecordError(kNoCurrentTable);
  return kFailed;
}

}  // namespace

int16_t IsClaimed(int32_t n) noexcept {
  TableSlot* table = CurrentTable();
  if (table == nullptr) return 0;
  if (table->lockState == kClaimFile || table->lockState == kClaimAppend) return 1;
  return n >= 1 && n == table->lockedRecord ? 1 : 0;
}

int16_t ClaimRecord(int32_t n) noexcept {
  TableSlot* table = CurrentTable();
  if (table == nullptr) return NoTable();
  if (table->lockState == kClaimFile || n == table->lockedRecord) return kSuccess;
  if (table->lockedRecord > 0) ReleaseClaims(kReleaseRecord);
  table->lockedRecord = n;
  LockRegion(table->fileHandle, RecordRegion(table, n), table->recordLength, 1);
  return kSuccess;
}

int16_t ClaimAppend() noexcept {
  TableSlot* table = CurrentTable();
  if (table == nullptr) return NoTable();
  if (table->lockState == kClaimFile || table->lockState == kClaimAppend) return kSuccess;
  table->lockState = kClaimAppend;
  LockRegion(table->fileHandle, 0, kWholeFile, 1);
  return kSuccess;
}

int16_t ClaimFile() noexcept {
  TableSlot* table = CurrentTable();
  if (table == nullptr) return NoTable();
  if (table->lockState == kClaimFile) return kSuccess;
  ReleaseClaims(kReleaseAll);
  table->lockState = kClaimFile;
  LockRegion(table->fileHandle, 0, kWholeFile, 1);
  return kSuccess;
}

int16_t ReleaseClaims(int16_t what) noexcept {
  TableSlot* table = CurrentTable();
  if (table == nullptr) return NoTable();
  if (what == kReleaseAll) ReleaseIndexPositions(engine.currentTable);
  if (table->lockState == kClaimFile && what == kReleaseAll) {
    table->lockState = kClaimNone;
    table->lockedRecord = 0;
    UnlockRegion(table->fileHandle, 0, kWholeFile);
    return kSuccess;
  }
  if (table->lockState == kClaimAppend && (what == kReleaseAll || what == kReleaseAppend)) {
    table->lockState = kClaimNone;
    UnlockRegion(table->fileHandle, 0, kWholeFile);
  }
  if (table->lockedRecord > 0 && (what == kReleaseAll || what == kReleaseRecord)) {
    UnlockRegion(table->fileHandle, RecordRegion(table, table->lockedRecord), table->recordLength);
    table->lockedRecord = 0;
  }
  return kSuccess;
}

}  // namespace tarnwick
