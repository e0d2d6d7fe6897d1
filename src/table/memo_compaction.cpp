#include "table/memo_compaction.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "storage/block.h"
#include "storage/engine_variables.h"
#include "storage/file_layer.h"
#include "table/append_mark.h"
#include "table/claims.h"
#include "table/memo_file.h"
#include "table/record_storage.h"
#include "table/table_call.h"
#include "table/table_format.h"
#include "table/table_journal.h"
#include "table/table_lifecycle.h"
#include "table/table_locks.h"
#include "table/table_recovery.h"
#include "table/table_slot.h"
#include "util/assert.h"
#include "util/byte_order.h"
#include "util/number_text.h"

namespace tarnwick {

namespace {

// Records are read and written back this many bytes at a time (at most).
constexpr int32_t kChunkBytes = 32768;
constexpr size_t kPathSize = CallJournal::kPathSize;

// One memo field of one record that names a memo.
struct MemoRef {
  int32_t oldBlock;
  int32_t newBlock;
  int32_t record;
  int16_t field;
};

// A growing array of MemoRef from the engine's blocks (never an allocation that throws).
class MemoRefs {
 public:
  MemoRefs() = default;
  MemoRefs(const MemoRefs&) = delete;
  MemoRefs& operator=(const MemoRefs&) = delete;
  ~MemoRefs() {
    if (items_ != nullptr) FreeBlock(items_);
  }
  bool Add(const MemoRef& ref) {
    if (count_ == capacity_) {
      const size_t larger = capacity_ == 0 ? 256 : capacity_ * 2;
      auto* bigger = static_cast<MemoRef*>(AllocBytes(larger * sizeof(MemoRef)));
      if (bigger == nullptr) return false;
      if (count_ > 0) std::memcpy(bigger, items_, count_ * sizeof(MemoRef));
      if (items_ != nullptr) FreeBlock(items_);
      items_ = bigger;
      capacity_ = larger;
    }
    items_[count_++] = ref;
    return true;
  }
  MemoRef* begin() { return items_; }
  MemoRef* end() { return items_ + count_; }
  const MemoRef* begin() const { return items_; }
  const MemoRef* end() const { return items_ + count_; }
  size_t size() const { return count_; }

 private:
  MemoRef* items_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

// A block of the engine's, released at the end of its scope.
class OwnedBytes {
 public:
  explicit OwnedBytes(size_t size) : bytes_(static_cast<char*>(AllocBytes(size))) {}
  OwnedBytes(const OwnedBytes&) = delete;
  OwnedBytes& operator=(const OwnedBytes&) = delete;
  ~OwnedBytes() {
    if (bytes_ != nullptr) FreeBlock(bytes_);
  }
  char*& get() { return bytes_; }

 private:
  char* bytes_;
};

bool HasMemoField(const TableSlot* table) {
  for (int16_t f = 0; f < table->fieldCount; ++f) {
    if (table->fields[f].type == 'M') return true;
  }
  return false;
}

int64_t RecordOffset(const TableSlot* table, int32_t record) {
  return HeaderLength(table) + (static_cast<int64_t>(record) - 1) * table->recordLength;
}

// Records first..first+count-1 into `bytes` (count whole records). False on a short read.
bool ReadRecords(const TableSlot* table, int32_t first, int32_t count, char* bytes) {
  const int64_t offset = RecordOffset(table, first);
  const int32_t length = count * table->recordLength;
  if (offset + length > INT32_MAX) return false;
  return FileReadAt(table->fileHandle, static_cast<int32_t>(offset), bytes,
                    static_cast<uint16_t>(length)) == length;
}

int32_t RecordsPerChunk(const TableSlot* table) {
  return std::max<int32_t>(1, kChunkBytes / table->recordLength);
}

// Every memo field of records 1..count that names a memo. -1 with -140 for a field that holds
// no block number (nothing could say where its memo goes), -900 without memory.
int16_t CollectRefs(const TableSlot* table, int32_t count, MemoRefs* refs) {
  const int32_t perChunk = RecordsPerChunk(table);
  OwnedBytes chunk(static_cast<size_t>(perChunk) * table->recordLength);
  if (chunk.get() == nullptr) return Fail(kNoMemory);
  for (int32_t first = 1; first <= count; first += perChunk) {
    const int32_t n = std::min(perChunk, count - first + 1);
    if (!ReadRecords(table, first, n, chunk.get())) return Fail(kReadFailed);
    for (int32_t i = 0; i < n; ++i) {
      const char* record = chunk.get() + static_cast<int64_t>(i) * table->recordLength;
      for (int16_t f = 0; f < table->fieldCount; ++f) {
        const FieldDescriptor& field = table->fields[f];
        if (field.type != 'M') continue;
        const int32_t block = MemoBlockNumber(record + field.offset, field.length);
        if (block < 0) return Fail(kReadFailed);
        if (block == 0) continue;
        if (!refs->Add({block, 0, first + i, f})) return Fail(kNoMemory);
      }
    }
  }
  return kSuccess;
}

// Gives every memo its new block, in the order of the old blocks, reading each one whole; with
// `out` (the new memo file) each is written there too, unflushed, its 0x1A after it (the gaps up
// to block starts read as zero bytes). The new file's size (block 0 alone when there is no
// memo), or -1 with -140 (a memo the old file does not hold), -160 or -900.
int64_t PlaceMemos(FileHandle memo, FileHandle out, MemoRefs* refs) {
  std::sort(refs->begin(), refs->end(),
            [](const MemoRef& a, const MemoRef& b) { return a.oldBlock < b.oldBlock; });
  int32_t capacity = kChunkBytes + 1;
  OwnedBytes text(static_cast<size_t>(capacity));
  if (text.get() == nullptr) return Fail(kNoMemory);
  int64_t size = kMemoBlockSize;
  int32_t nextBlock = 1;
  int32_t lastOld = 0;
  int32_t lastNew = 0;
  for (MemoRef& ref : *refs) {
    if (ref.oldBlock == lastOld) {
      ref.newBlock = lastNew;  // records that shared a memo share its copy
      continue;
    }
    const int32_t length = ReadWholeMemoAt(memo, ref.oldBlock, &text.get(), &capacity);
    if (length < 0) return kFailed;
    const int64_t offset = static_cast<int64_t>(nextBlock) * kMemoBlockSize;
    if (offset + length + 1 > INT32_MAX) return Fail(kWriteFailed);
    // ReadWholeMemoAt leaves room for the byte after the text.
    text.get()[length] = static_cast<char>(kMemoEnd);
    if (out != kNoFile && FileWriteAtUnflushed(out, static_cast<int32_t>(offset), text.get(),
                                               length + 1) != length + 1) {
      return Fail(kWriteFailed);
    }
    lastOld = ref.oldBlock;
    lastNew = ref.newBlock = nextBlock;
    size = offset + length + 1;
    nextBlock += (length + 1 + kMemoBlockSize - 1) / kMemoBlockSize;
  }
  return size;
}

// Block 0 of the new file: the old one (whatever other programs keep in its unused bytes), with
// the new next free block, and byte 4 set once a memo has blocks.
bool WriteBlockZero(FileHandle memo, FileHandle out, int64_t size, bool anyMemo) {
  uint8_t block[kMemoBlockSize] = {};
  if (FileReadAt(memo, 0, block, kMemoBlockSize) < 0) return false;
  const auto nextFree = static_cast<uint32_t>((size + kMemoBlockSize - 1) / kMemoBlockSize);
  StoreU32(block, anyMemo ? nextFree : 1);
  if (anyMemo) block[4] = kMemoEnd;
  return FileWriteAtUnflushed(out, 0, block, kMemoBlockSize) == kMemoBlockSize;
}

struct Plan {
  FileHandle memo = kNoFile;
  int32_t before = 0;
  int64_t after = 0;
};

// The memo file held, its size, and every memo's new place (written to `out` unless kNoFile).
int16_t MakePlan(TableSlot* table, bool forWriting, FileHandle out, MemoRefs* refs, Plan* plan) {
  plan->memo = forWriting ? MemoFileForWriting() : MemoFileForReading();
  if (plan->memo < 0) return kFailed;
  plan->before = FileSize(plan->memo);
  if (plan->before < 0) return Fail(kReadFailed);
  const int32_t count = RecordCount();
  if (count < 0 || CollectRefs(table, count, refs) < 0) return kFailed;
  plan->after = PlaceMemos(plan->memo, out, refs);
  return plan->after < 0 ? kFailed : kSuccess;
}

TableSlot* MemoTableOrError() {
  TableSlot* table = CurrentTableOrError();
  if (table != nullptr && !HasMemoField(table)) {
    RecordError(kNotMemoField);
    return nullptr;
  }
  return table;
}

// The byte offset of the first record whose memo moves (the file's end when none does): the
// journal saves from there on.
int32_t FirstChanged(const TableSlot* table, const MemoRefs& refs, int32_t tableSize) {
  int32_t first = INT32_MAX;
  for (const MemoRef& r : refs) {
    if (r.oldBlock != r.newBlock) first = std::min(first, r.record);
  }
  if (first == INT32_MAX) return tableSize;
  return static_cast<int32_t>(std::min<int64_t>(RecordOffset(table, first), tableSize));
}

void PutBlock(char* record, const FieldDescriptor& field, int32_t block) {
  IntToFixedText(block, record + field.offset, field.length);
}

// Writes the new block of every memo that moved into its record, a chunk of records at a time,
// unflushed; then one flush. The current record's buffers get the same bytes, so that what this
// program holds of it matches the file. The append mark goes in the same flush (append_mark.h):
// until the journal is deleted, a crash puts every record back as the mark found it.
// False on a failed read, write or flush.
bool WritePointers(int16_t number, TableSlot* table, MemoRefs* refs) {
  if (!ClearAppendMark(number, false)) return false;
  std::sort(refs->begin(), refs->end(), [](const MemoRef& a, const MemoRef& b) {
    return a.record != b.record ? a.record < b.record : a.field < b.field;
  });
  const int32_t perChunk = RecordsPerChunk(table);
  OwnedBytes chunk(static_cast<size_t>(perChunk) * table->recordLength);
  if (chunk.get() == nullptr) return false;
  const int32_t count = RecordCount();
  if (count < 0) return false;
  MemoRef* ref = refs->begin();
  while (ref != refs->end()) {
    if (ref->oldBlock == ref->newBlock) {
      ++ref;
      continue;
    }
    const int32_t first = ref->record;
    const int32_t n = std::min(perChunk, count - first + 1);
    if (!ReadRecords(table, first, n, chunk.get())) return false;
    for (; ref != refs->end() && ref->record < first + n; ++ref) {
      if (ref->oldBlock == ref->newBlock) continue;
      const FieldDescriptor& field = table->fields[ref->field];
      PutBlock(chunk.get() + static_cast<int64_t>(ref->record - first) * table->recordLength, field,
               ref->newBlock);
      if (ref->record == table->currentRecord) {
        PutBlock(WorkingRecord(table), field, ref->newBlock);
        PutBlock(OldRecord(table), field, ref->newBlock);
      }
    }
    const int32_t length = n * table->recordLength;
    if (FileWriteAtUnflushed(table->fileHandle, static_cast<int32_t>(RecordOffset(table, first)),
                             chunk.get(), length) != length) {
      return false;
    }
  }
  return FileFlush(table->fileHandle) == kSuccess;
}

// Steps 1-2 of the header: the new memo file, complete and flushed, under `compacted`.
int16_t WriteNewMemoFile(TableSlot* table, const char* compacted, MemoRefs* refs, Plan* plan) {
  // Nothing names a file left under this name: its compaction died before its journal was
  // complete, and no other compaction can be running while the whole table is held.
  if (FileExists(compacted) && FileDelete(compacted) != kSuccess) return Fail(kWriteFailed);
  const FileHandle out = FileCreateExclusive(compacted);
  if (out < 0) return Fail(kWriteFailed);
  const int16_t planned = MakePlan(table, true, out, refs, plan);
  // The new file is created readable by its owner only; it takes the old one's permissions, so
  // that whoever could share the memo file still can.
  const bool written = planned == kSuccess && FileCopyPermissions(plan->memo, out) == kSuccess &&
                       WriteBlockZero(plan->memo, out, plan->after, refs->size() > 0) &&
                       FileFlush(out) == kSuccess;
  const bool closed = FileClose(out) == kSuccess;
  if (written && closed) return kSuccess;
  FileDelete(compacted);
  if (planned != kSuccess) return kFailed;
  return Fail(kWriteFailed);
}

// A failure before the rename: the table's bytes go back (the journal's rollback deletes the new
// memo file), or, before the journal, the new file goes alone. The failure's code is kept.
int16_t Undo(TableCall& call, int16_t number, TableSlot* table, const char* compacted) {
  const int16_t code = engine.lastError;
  if (call.journal.active) {
    AbandonTableJournal(call.journal, number, table);
  } else {
    FileDelete(compacted);
  }
  RecordError(code);
  ReleaseClaims(kReleaseAll);
  return kFailed;
}

}  // namespace

bool TableHasMemoField() noexcept {
  const TableSlot* table = CurrentTable();
  return table != nullptr && HasMemoField(table);
}

int16_t MeasureMemo(MemoSizes* sizes) noexcept {
  TableSlot* table = MemoTableOrError();
  if (table == nullptr) return kFailed;
  // The table file's byte, shared: no compaction or memo write can run meanwhile.
  if (AcquireTable(RunningCall(), engine.currentTable, TableAccess::kRead) < 0) return kFailed;
  MemoRefs refs;
  Plan plan;
  if (MakePlan(CurrentTable(), false, kNoFile, &refs, &plan) < 0) return kFailed;
  sizes->before = plan.before;
  sizes->after = static_cast<int32_t>(std::min<int64_t>(plan.after, INT32_MAX));
  return kSuccess;
}

int16_t CompactMemo(MemoSizes* sizes) noexcept {
  TableSlot* table = MemoTableOrError();
  if (table == nullptr) return kFailed;
  // A read-only table never changes its memo file.
  if (FileOpenedReadOnly(table->fileHandle)) return Fail(kWriteFailed);
  const int16_t number = engine.currentTable;
  TableCall& call = RunningCall();
  if (ClaimFile() < 0) return kFailed;
  table = CurrentTable();
  TW_ASSERT(HoldsWholeTable(call, number));
  char compacted[kPathSize];
  char memoPath[kMaxNameLength + 1];
  if (!CompactedMemoPath(TableFilePath(table), compacted, sizeof compacted) ||
      !MemoFileName(number, memoPath)) {
    ReleaseClaims(kReleaseAll);
    return Fail(kWriteFailed);
  }
  MemoRefs refs;
  Plan plan;
  if (WriteNewMemoFile(table, compacted, &refs, &plan) < 0) {
    return Undo(call, number, table, compacted);
  }
  const int32_t tableSize = FileSize(table->fileHandle);
  if (tableSize < 0) {
    RecordError(kReadFailed);
    return Undo(call, number, table, compacted);
  }
  // Step 3: the records that change are saved before the first of them is written.
  if (BeginTableJournal(call.journal, number, table, FirstChanged(table, refs, tableSize),
                        JournalKind::kMemoCompaction) < 0) {
    return Undo(call, number, table, compacted);
  }
  // Step 4.
  call.proven = ProvenRecord{};
  if (!WritePointers(number, table, &refs)) {
    RecordError(kWriteFailed);
    return Undo(call, number, table, compacted);
  }
  // Step 5: the handle of the old file goes first (Windows renames nothing over a file this
  // program holds open); the next memo access opens the new one.
  FileClose(table->memoHandle);
  table->memoHandle = kNoFile;
  if (FileRename(compacted, memoPath) != kSuccess) {
    RecordError(kWriteFailed);
    return Undo(call, number, table, compacted);
  }
  sizes->before = plan.before;
  sizes->after = static_cast<int32_t>(plan.after);
  // Step 6. From here the compaction stands whatever fails: a journal left behind is dropped by
  // the next call that takes the table, the new file being in place.
  const bool synced = SyncFolderOf(memoPath) == kSuccess;
  const bool ended = synced && EndTableJournal(call.journal, number) == kSuccess;
  call.journal.active = false;
  ReleaseClaims(kReleaseAll);
  if (!ended) return Fail(kWriteFailed);
  return kSuccess;
}

}  // namespace tarnwick
