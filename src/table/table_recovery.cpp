#include "table/table_recovery.h"

#include <cstring>

#include "storage/block.h"
#include "storage/engine_variables.h"
#include "storage/file_layer.h"
#include "table/append_mark.h"
#include "table/index_hooks.h"
#include "table/record_storage.h"
#include "table/table_format.h"
#include "table/table_journal.h"
#include "table/table_slot.h"
#include "util/assert.h"
#include "util/byte_order.h"

namespace tarnwick {

namespace {

// A table has few indexes, and each recovery is tried once per call: this bounds the rounds.
constexpr int kMaxRounds = 64;

// The part of a table's slot that a rebuild (which reads every record) would change, kept aside
// so that the operation which found the damage gets them back untouched.
class KeptRecordState {
 public:
  explicit KeptRecordState(int16_t table) : table_(table) {
    const TableSlot* slot = TableAt(table);
    block_ = slot->recordBlock;
    currentRecord_ = slot->currentRecord;
    lockState_ = slot->lockState;
    lockedRecord_ = slot->lockedRecord;
  }
  // The recovery's own buffers in place of the table's. False when no memory.
  bool UseOwnBuffers() {
    TableSlot* slot = TableAt(table_);
    const auto size = static_cast<size_t>(2 * slot->recordLength + 1);
    own_ = static_cast<char*>(AllocBytes(size));
    if (own_ == nullptr) return false;
    std::memset(own_, ' ', size);
    own_[size - 1] = 0;
    slot->recordBlock = own_;
    return true;
  }
  ~KeptRecordState() {
    // Rebuilding moves no table slot, but looked up afresh all the same.
    TableSlot* slot = TableAt(table_);
    slot->recordBlock = block_;
    slot->currentRecord = currentRecord_;
    slot->lockState = lockState_;
    slot->lockedRecord = lockedRecord_;
    if (own_ != nullptr) FreeBlock(own_);
  }
  KeptRecordState(const KeptRecordState&) = delete;
  KeptRecordState& operator=(const KeptRecordState&) = delete;

 private:
  int16_t table_;
  char* block_;
  char* own_ = nullptr;
  int32_t currentRecord_;
  int16_t lockState_;
  int32_t lockedRecord_;
};

// Rebuilds the marked indexes, the whole table held. A rebuild that fails (a unique index over
// equal keys, a write error) leaves the marker in place: the index stays unusable, the call goes
// on with the table's other indexes and its own error, and the next call tries again.
int16_t RebuildMarked(int16_t table, const int16_t* indexes, int count) {
  KeptRecordState kept(table);
  if (!kept.UseOwnBuffers()) return Fail(kNoMemory);
  for (int i = 0; i < count; ++i) {
    const int16_t lastError = engine.lastError;
    if (IndexSteps().recoverIndex(indexes[i]) < 0) RecordError(lastError);
  }
  return kSuccess;
}

// A batch append that died before its count (its mark found by whoever took the append position
// after it): the records past the header's count are cut, the file ended with 0x1A, and the mark
// cleared. The whole table is held. 0, or -1 with -280.
int16_t CutDeadBatch(int16_t number) {
  TableSlot* table = TableAt(number);
  uint8_t bytes[12];
  if (FileReadAt(table->fileHandle, kCountOffset, bytes, 12) != 12) return Fail(kRepairFailed);
  if (bytes[kBatchMarkOffset - kCountOffset] != 1) return kSuccess;
  const auto count = static_cast<int32_t>(LoadU32(bytes));
  const int64_t end = HeaderLength(table) + static_cast<int64_t>(count) * table->recordLength;
  const int32_t size = FileSize(table->fileHandle);
  if (count < 0 || size < 0 || end >= INT32_MAX) return Fail(kRepairFailed);
  // A count past the records the file holds is left to the open's repair: nothing is cut then.
  if (end < size && !EndFileAfter(table, count)) return Fail(kRepairFailed);
  // The batch mark goes, and the append mark with it: a record rewritten while the batch's
  // records lay past it was not the last one then, and its rewrite left the mark alone.
  uint8_t cleared[kAppendMarkOffset + kAppendMarkSize - kBatchMarkOffset] = {};
  cleared[1] = bytes[kBatchMarkOffset + 1 - kCountOffset];
  if (FileWriteAt(table->fileHandle, kBatchMarkOffset, cleared, sizeof cleared) !=
      static_cast<int32_t>(sizeof cleared)) {
    return Fail(kRepairFailed);
  }
  std::memcpy(table->header + kCountOffset, bytes, 4);
  return kSuccess;
}

}  // namespace

int16_t RecoverTable(TableCall& call, int16_t table) noexcept {
  int16_t marked[kMaxRounds];
  int markedCount = 0;
  for (int round = 0; round < kMaxRounds; ++round) {
    const CallRecovery need = call.recovery;
    call.recovery = CallRecovery{};
    TW_ASSERT(need.table == table);
    if (need.what == TableRecovery::kDeadPack) {
      call.tried.Visit(DeadPackMark(table));
      if (RecoverTableJournal(call.locks, TableFilePath(TableAt(table))) < 0) return kFailed;
      // Indexes are rebuilt from the table once it is whole again.
    } else if (need.what == TableRecovery::kMarkedIndex) {
      if (!call.tried.Visit(need.index)) marked[markedCount++] = need.index;
    } else if (need.what == TableRecovery::kDeadBatch) {
      call.tried.Visit(DeadBatchMark(table));
    }
    const int16_t whole = LockTable(call, table, TableAccess::kWhole);
    if (whole == kRecoveryNeeded) continue;
    if (whole < 0) return kFailed;
    // A batch that died is cut before any index is rebuilt from the table.
    if (CutDeadBatch(table) < 0) {
      UnlockTable(call, table);
      return kFailed;
    }
    const int16_t rebuilt = RebuildMarked(table, marked, markedCount);
    UnlockTable(call, table);
    return rebuilt;
  }
  return Fail(kInternalError);
}

int16_t AcquireTable(TableCall& call, int16_t table, TableAccess access, int32_t record) noexcept {
  for (int round = 0; round < kMaxRounds; ++round) {
    const int16_t locked = LockTable(call, table, access, record);
    if (locked != kRecoveryNeeded) return locked;
    if (RecoverTable(call, table) < 0) return kFailed;
  }
  return Fail(kInternalError);
}

}  // namespace tarnwick
