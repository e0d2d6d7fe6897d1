#include "table/table_recovery.h"

#include <cstring>

#include "storage/block.h"
#include "storage/engine_variables.h"
#include "table/batch_append.h"
#include "table/index_hooks.h"
#include "table/table_journal.h"
#include "table/table_slot.h"
#include "util/assert.h"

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
