#include <cstring>

#include "storage/block.h"
#include "storage/change_record.h"
#include "storage/engine_variables.h"
#include "storage/file_layer.h"
#include "table/append_mark.h"
#include "table/file_names.h"
#include "table/kept_records.h"
#include "table/record_storage.h"
#include "table/table_format.h"
#include "table/table_journal.h"
#include "table/table_lifecycle.h"
#include "table/table_locks.h"
#include "table/table_recovery.h"
#include "util/assert.h"
#include "util/byte_order.h"

namespace tarnwick {

namespace {

// Undoes a failed open: the file is closed, the blocks and the slot released, and the chain
// anchor put back on a live table. Answers -1; `code` (when not 0) becomes the last error.
int16_t AbandonOpen(int16_t n, int16_t code) {
  TableSlot* table = TableAt(n);
  if (table->fileHandle >= 0) {
    if (table->fields != nullptr) DetachChangeRecord(table->fileHandle, TableFilePath(table));
    FreeKeptRecords(table->fileHandle);
    FileClose(table->fileHandle);
  }
  FreeBlock(table->recordBlock);
  FreeBlock(table->fields);
  int16_t neighbour = PoolFree(&engine.tablePool, n);
  if (engine.tableChainAnchor == n) engine.tableChainAnchor = neighbour;
  if (code != kSuccess) RecordError(code);
  return kFailed;
}

// Reads the header and descriptors into the slot: fields, record length and record block.
// 0, or the code the open fails with.
int16_t ReadTableHeader(TableSlot* table, const char* path) {
  const FileHandle file = table->fileHandle;
  if (FileReadAt(file, 0, table->header, kTableHeaderPrefix) != kTableHeaderPrefix) {
    return kNotATable;
  }
  const uint8_t version = table->header[0];
  const int32_t headerLength = HeaderLength(table);
  if (version != kVersionPlain && version != kVersionWithMemo) return kNotATable;
  // The shortest header holds one descriptor and its 0x0D.
  if (headerLength > kMaxHeaderLength || headerLength <= 2 * kDescriptorSize) return kNotATable;

  auto* bytes = static_cast<uint8_t*>(ZeroAlloc(static_cast<int16_t>(headerLength)));
  if (bytes == nullptr) return kNoMemory;
  int16_t code = kSuccess;
  int16_t count = -1;
  if (FileReadAt(file, 0, bytes, static_cast<uint16_t>(headerLength)) != headerLength) {
    code = kNotATable;
  } else {
    count = CountDescriptors(bytes, headerLength);
    if (count < 1) code = kNotATable;
  }
  int32_t recordLength = 0;
  if (code == kSuccess) {
    const size_t pathSize = std::strlen(path) + 1;
    const size_t fieldsSize = static_cast<size_t>(count) * sizeof(FieldDescriptor) + pathSize;
    table->fields = static_cast<FieldDescriptor*>(ZeroAlloc(static_cast<int16_t>(fieldsSize)));
    if (table->fields == nullptr) {
      code = kNoMemory;
    } else {
      table->fieldCount = count;
      std::memcpy(table->fields + count, path, pathSize);
      recordLength = ReadDescriptors(bytes, count, table->fields);
      if (recordLength < 0) code = static_cast<int16_t>(recordLength);
    }
  }
  FreeBlock(bytes);
  if (code != kSuccess) return code;

  // Records are found at multiples of the record length: a header that says another length
  // than its fields add up to would have every record read, repaired and written askew.
  if (LoadU16(table->header + kRecordLengthOffset) != recordLength) return kNotATable;
  // Both record copies and a terminating zero must fit one block.
  const int32_t blockSize = 2 * recordLength + 1;
  if (blockSize > INT16_MAX) return kNoMemory;
  table->recordBlock = static_cast<char*>(ZeroAlloc(static_cast<int16_t>(blockSize)));
  if (table->recordBlock == nullptr) return kNoMemory;
  table->recordLength = static_cast<int16_t>(recordLength);
  std::memset(table->recordBlock, ' ', static_cast<size_t>(2 * recordLength));
  return kSuccess;
}

// Whether the table's last counted record `count` is not the one its append mark covers: the
// mark (header bytes 4..27 in `bytes`) is trusted and the record's bytes do not give its checksum.
// Such a record was never acknowledged: its append's one flush did not complete (append_mark.h).
// -1 when the record cannot be read.
int16_t TornLastRecord(TableSlot* table, const uint8_t* bytes, int32_t count) {
  uint32_t checksum = 0;
  if (!DecodeAppendMark(bytes, &checksum)) return 0;
  TW_ASSERT(LoadU32(bytes) == static_cast<uint32_t>(count));
  const int32_t length = table->recordLength;
  const int64_t offset = HeaderLength(table) + (static_cast<int64_t>(count) - 1) * length;
  char* record = WorkingRecord(table);
  if (FileReadAt(table->fileHandle, static_cast<int32_t>(offset), record,
                 static_cast<uint16_t>(length)) != length) {
    return kFailed;
  }
  const bool torn = RecordChecksum(record, length) != checksum;
  std::memset(record, ' ', static_cast<size_t>(length));
  return torn ? 1 : 0;
}

// The table's count set to `count` and the file ended after it, the append mark cleared. Only
// now is the check a change of the table (the others hear of it): an open that finds the file
// sound writes nothing and tells nobody.
int16_t CutTo(int16_t n, int32_t count) {
  if (AcquireTable(RunningCall(), n, TableAccess::kAppend) < 0) return kRepairFailed;
  TableSlot* table = TableAt(n);
  if (!WriteCountAndMark(RunningCall(), n, count, nullptr)) return kRepairFailed;
  StoreU32(table->header + kCountOffset, static_cast<uint32_t>(count));
  return EndFileAfter(table, count) ? kSuccess : kRepairFailed;
}

// The open-time check of the file size against the record count, made under the append lock
// so that it never mistakes another program's append in flight (record written, count not yet)
// for debris. A file that ends with its counted records, with or without the end-of-file byte,
// is left alone, unless the append mark says that its last record is not the one its append
// wrote: that record is dropped; any other single byte after them is a torn append's and is
// replaced by the end-of-file byte. Records past the count are cut only when they are provably
// unacknowledged: the batch mark (header byte 14, batch_append.h) says a batch append died
// before its count, or there is at most one of them, an append that died between its record and
// its count (a partial trailing record among them). More records past the count without the
// mark mean a damaged count, not a dead append: the open leaves the file as it is (check reports
// it, and its repair raises the count). A count larger than the whole records present is lowered
// to them. No record is ever invented: a file shorter than its count is not padded. Whatever the
// repair writes clears the append mark with it.
int16_t RepairFileSize(int16_t n) {
  // Taking the append position cuts a dead batch first (its mark says so: table_recovery.h).
  if (AcquireTable(RunningCall(), n, TableAccess::kAppendPosition) < 0) return kRepairFailed;
  TableSlot* table = TableAt(n);
  // The count may have moved since the header was first read: it is read again under the lock,
  // with the append mark after it.
  uint8_t bytes[kCountAndMarkSize];
  if (FileReadAt(table->fileHandle, kCountOffset, bytes, kCountAndMarkSize) != kCountAndMarkSize) {
    return kRepairFailed;
  }
  std::memcpy(table->header + kCountOffset, bytes, 4);
  const int32_t size = FileSize(table->fileHandle);
  if (size < 0) return kRepairFailed;
  const int32_t headerLength = HeaderLength(table);
  int32_t count = HeaderRecordCount(table);
  const int64_t records = headerLength + static_cast<int64_t>(count) * table->recordLength;
  // The repair holds the append position: no append is between its number and its count.
  TW_ASSERT(HoldsAppend(RunningCall(), n));
  if (count >= 0 && (size == records || size == records + 1)) {
    const int16_t torn = count > 0 ? TornLastRecord(table, bytes, count) : 0;
    if (torn < 0) return kRepairFailed;
    if (torn > 0) return CutTo(n, count - 1);
    if (size == records) return kSuccess;
    // One byte after the counted records is the end-of-file byte, or the first byte of an
    // append whose record a power failure tore at a sector boundary: that one is cut like any
    // partial record.
    uint8_t last = 0;
    if (FileReadAt(table->fileHandle, static_cast<int32_t>(records), &last, 1) != 1) {
      return kRepairFailed;
    }
    if (last == kEndOfFile) return kSuccess;
  }
  const int32_t present = size < headerLength ? 0 : (size - headerLength) / table->recordLength;
  if (count < 0 || count > present) return CutTo(n, present);
  if (present - count > 1) return kSuccess;
  return CutTo(n, count);
}

// A memo compaction that died before its journal was complete leaves its new memo file beside
// the table, never named by it (memo_compaction.h, steps 1 and 2). The append position, held,
// keeps any compaction out, and a journal found at open was put back before: such a file goes.
void DropDeadCompaction(int16_t n) {
  TW_ASSERT(HoldsAppend(RunningCall(), n));
  const char* path = TableFilePath(TableAt(n));
  char compacted[CallJournal::kPathSize + 16];
  if (!TableJournalPresent(path) && CompactedMemoPath(path, compacted, sizeof compacted) &&
      FileExists(compacted)) {
    FileDelete(compacted);
  }
}

// The open becomes one of the table's writers: it holds the table's open lock shared until the
// table is closed (table_locks.h). Taken under the append position, as every change of that
// lock is, so it never waits. When no other program has the table open for writing, an append
// mark left behind (by a writer that died; the repair has just checked it) is cleared first.
void JoinWriters(int16_t n) {
  TW_ASSERT(HoldsAppend(RunningCall(), n));
  const FileHandle file = TableAt(n)->fileHandle;
  // A mark found is cleared as a change of the table (the others hear of it); none found, and
  // the open writes nothing.
  if (LockWhileOpen(file, LockMode::kExclusive) == kSuccess && AppendMarkTagged(n) == 1 &&
      AcquireTable(RunningCall(), n, TableAccess::kAppend) == kSuccess) {
    ClearAppendMark(n, true);
  }
  // Without the lock the table still opens: a close that then finds itself alone clears a mark
  // that another writer's next append writes again, which costs nothing.
  LockWhileOpen(file, LockMode::kShared);
}

}  // namespace

int16_t OpenTable(const char* name, int16_t readOnly) noexcept {
  if (!EnsureTablePools()) return kFailed;
  // A name too long for a path is refused before it is looked up: cut to 255 characters its
  // identity could be that of another, open table.
  char path[kMaxNameLength + 1];
  if (!DiskFilePath(name, kTableExtension, FileNameUse::kOpen, path)) {
    RecordCause(kCannotOpen, "table file name longer than 255 characters");
    AddCauseQuoted(name);
    return kFailed;
  }
  char composed[kMaxNameLength + 1];
  AddDefaultExtension(composed, name, kTableExtension);
  int16_t open = FindComposedTable(composed);
  if (open >= 0) return open;

  int16_t n = PoolAllocate(&engine.tablePool, engine.tableChainAnchor);
  if (n < 0) {
    RecordError(kNoMemory);
    return kFailed;
  }
  engine.tableChainAnchor = n;
  TableSlot* table = TableAt(n);
  table->fileHandle = kNoFile;
  table->memoHandle = kNoFile;
  table->indexChain = -1;
  table->activeIndex = -1;
  std::strcpy(table->name, composed);

  // A pack or removal that never finished is undone first, whatever the open's mode.
  if (RecoverTableJournal(RunningCall().locks, path) < 0) return AbandonOpen(n, kSuccess);
  table->fileHandle = OpenDataFile(path, kOpenExisting, readOnly, "table file");
  if (table->fileHandle < 0) return AbandonOpen(n, kSuccess);
  int16_t code = ReadTableHeader(table, path);
  if (code != kSuccess) return AbandonOpen(n, code);
  // Records past 2 GiB lie beyond every offset a dBASE table has.
  if (FileBeyondOffsets(table->fileHandle)) return AbandonOpen(n, kTableTooLarge);
  // Before the repair: its writes are changes the others must hear of.
  AttachChangeRecord(table->fileHandle, TableFilePath(table),
                     readOnly != 1 && !FileOpenedReadOnly(table->fileHandle));
  // A read-only open never changes the file, whatever the handle's mark says; nor does one that
  // may not write it for want of a change record to tell.
  if (readOnly != 1 && !FileOpenedReadOnly(table->fileHandle) &&
      ChangeModeOf(table->fileHandle) != ChangeMode::kMute) {
    code = RepairFileSize(n);
    if (code != kSuccess) return AbandonOpen(n, code);
    DropDeadCompaction(n);
    JoinWriters(n);
    // The repair's locks end here: an open holds nothing while the script goes on.
    UnlockTable(RunningCall(), n);
  }
  engine.currentTable = n;
  return n;
}

}  // namespace tarnwick
