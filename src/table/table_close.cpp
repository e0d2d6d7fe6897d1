#include "storage/block.h"
#include "storage/change_record.h"
#include "storage/engine_variables.h"
#include "storage/file_layer.h"
#include "storage/file_locks.h"
#include "table/append_mark.h"
#include "table/claims.h"
#include "table/index_hooks.h"
#include "table/kept_records.h"
#include "table/table_format.h"
#include "table/table_lifecycle.h"
#include "table/table_locks.h"
#include "table/table_recovery.h"

namespace tarnwick {

namespace {

// Writes the update date back when records were written while the table was open and today
// is later than the date on disk. The record count is never written here: appends wrote it.
bool WriteBackDate(TableSlot* table) {
  uint8_t onDisk[3];
  if (FileReadAt(table->fileHandle, kDateOffset, onDisk, 3) != 3) {
    RecordError(kReadFailed);
    return false;
  }
  if (DateStamp(table->header + kDateOffset) <= DateStamp(onDisk)) return true;
  // Header bytes are written under the append lock, as the count is.
  if (ClaimAppend() < 0) return false;
  table = CurrentTable();
  if (FileWriteAt(table->fileHandle, kDateOffset, table->header + kDateOffset, 3) != 3) {
    RecordError(kWriteFailed);
    return false;
  }
  return true;
}

// The last writer to close the table clears its append mark, so that a table all of whose
// writers closed is byte for byte what a dBASE III program expects (append_mark.h). Holding the
// append position, this close takes the table's open lock exclusive without waiting: that
// succeeds only when no other program has the table open for writing. The zeros are flushed by
// the file's close, before the append position goes.
void LeaveWriters(int16_t n) {
  const FileHandle file = TableAt(n)->fileHandle;
  if (!HoldsWhileOpen(file)) return;
  // A mark that cannot be cleared is checked by the next open, as after a crash: the close
  // goes on, and answers as it would have.
  const int16_t lastError = engine.lastError;
  // The append position alone while the mark is looked for: a close that finds none writes
  // nothing, and is no change the others must hear of.
  TableCall& call = RunningCall();
  if (AcquireTable(call, n, TableAccess::kAppendPosition) == kSuccess &&
      LockWhileOpen(file, LockMode::kExclusive) == kSuccess && AppendMarkTagged(n) == 1 &&
      ClaimAppend() == kSuccess) {
    ClearAppendMark(n, false);
  }
  RecordError(lastError);
}

}  // namespace

int16_t CloseTable() noexcept {
  TableSlot* table = CurrentTable();
  if (table == nullptr) {
    RecordError(kNoCurrentTable);
    return kFailed;
  }
  const int16_t n = engine.currentTable;
  bool failed = false;
  // An index that cannot be closed stays on the chain; the loop stops there rather than trying
  // it again for ever, and the close of the table goes on.
  while (TableAt(n)->indexChain >= 0) {
    if (IndexSteps().closeIndex(TableAt(n)->indexChain) < 0) {
      failed = true;
      break;
    }
  }
  table = TableAt(n);
  if (table->memoHandle >= 0) {
    if (FileClose(table->memoHandle) < 0) {
      RecordError(kWriteFailed);
      failed = true;
    }
    table->memoHandle = kNoFile;
  }
  LeaveWriters(n);
  table = TableAt(n);
  if (!WriteBackDate(table)) failed = true;
  ReleaseClaims(kReleaseAll);

  const FileHandle file = table->fileHandle;
  // Every change of this close is done: the change record is let go before the file.
  DetachChangeRecord(file, TableFilePath(table));
  FreeKeptRecords(file);
  FreeBlock(table->recordBlock);
  FreeBlock(table->fields);
  int16_t neighbour = PoolFree(&engine.tablePool, n);
  if (engine.tableChainAnchor == n) engine.tableChainAnchor = neighbour;
  engine.currentTable = engine.tableChainAnchor;
  // A final flush that fails is a write that may not have reached the disk: reported, though
  // the table is closed all the same.
  if (FileClose(file) < 0) {
    RecordError(kWriteFailed);
    failed = true;
  }
  return failed ? kFailed : kSuccess;
}

int16_t CloseAllTables() noexcept {
  // Every table is closed even when one close reports a failure (a close always releases its
  // table): stopping the engine must not leave files open behind released pools. The first
  // failure's code is the one reported.
  int16_t firstError = kSuccess;
  while (engine.tableChainAnchor >= 0) {
    if (engine.currentTable < 0) engine.currentTable = engine.tableChainAnchor;
    if (CloseTable() < 0 && firstError == kSuccess) {
      firstError = engine.lastError < 0 ? engine.lastError : static_cast<int16_t>(kFailed);
    }
  }
  if (firstError == kSuccess) return kSuccess;
  RecordError(firstError);
  return kFailed;
}

}  // namespace tarnwick
