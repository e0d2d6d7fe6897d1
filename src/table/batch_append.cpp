#include "table/batch_append.h"

#include <cstring>

#include "storage/block.h"
#include "storage/engine_variables.h"
#include "storage/file_layer.h"
#include "table/append_mark.h"
#include "table/index_hooks.h"
#include "table/memo_file.h"
#include "table/record_storage.h"
#include "table/table_change.h"
#include "table/table_format.h"
#include "table/table_locks.h"
#include "table/table_recovery.h"
#include "table/table_slot.h"
#include "util/assert.h"
#include "util/byte_order.h"
#include "util/number_text.h"

namespace tarnwick {

namespace {

constexpr int32_t kMemoHeaderBytes = 5;

constexpr int32_t kMemoPiece = 1024 * 1024;

// Memo texts gathered for one write at the end of the memo file, from `offset` on.
class MemoPiece {
 public:
  MemoPiece(FileHandle memo, int64_t offset) noexcept
      : memo_(memo), offset_(offset), bytes_(static_cast<char*>(AllocBytes(kMemoPiece))) {}
  ~MemoPiece() { FreeBlock(bytes_); }
  MemoPiece(const MemoPiece&) = delete;
  MemoPiece& operator=(const MemoPiece&) = delete;
  bool Ready() const noexcept { return bytes_ != nullptr; }
  // The text and its 0x1A in `room` bytes (whole blocks). False when a write failed.
  bool Add(const char* text, int32_t length, int32_t room) noexcept {
    if (used_ + room > kMemoPiece && !Write()) return false;
    if (room > kMemoPiece) {
      // A memo longer than a piece is written by itself.
      const char end = static_cast<char>(kMemoEnd);
      const auto at = static_cast<int32_t>(offset_);
      offset_ += room;
      return FileWriteAtUnflushed(memo_, at, text, length) == length &&
             FileWriteAtUnflushed(memo_, at + length, &end, 1) == 1;
    }
    std::memcpy(bytes_ + used_, text, static_cast<size_t>(length));
    bytes_[used_ + length] = static_cast<char>(kMemoEnd);
    std::memset(bytes_ + used_ + length + 1, 0, static_cast<size_t>(room - length - 1));
    used_ += room;
    pad_ = room - length - 1;
    return true;
  }
  // The piece up to the last memo's 0x1A: the file ends there as a memo write by itself leaves
  // it (the next piece starts at its block, the bytes between read as zeros).
  bool Write() noexcept {
    if (used_ == 0) return true;
    const auto at = static_cast<int32_t>(offset_);
    const int32_t length = used_ - pad_;
    const bool written = FileWriteAtUnflushed(memo_, at, bytes_, length) == length;
    offset_ += used_;
    used_ = 0;
    pad_ = 0;
    return written;
  }

 private:
  FileHandle memo_;
  int64_t offset_;
  char* bytes_;
  int32_t used_ = 0;
  int32_t pad_ = 0;
};

// Step 2: the memo texts one after the other from the first free block, then block 0's
// next-free number, one flush. The images get their blocks. 0, or -1 with the last error.
int16_t WriteBatchMemos(FileHandle memo, const TableSlot* table, RecordBatch& batch) {
  TW_ASSERT(HeldLock(RunningCall().locks, memo, kMemoFileLock) == LockMode::kExclusive);
  int32_t block = MemoFirstFreeBlock(memo);
  if (block < 0) return kFailed;
  const int32_t size = FileSize(memo);
  if (size < 0) return Fail(kReadFailed);
  const int64_t start = static_cast<int64_t>(block) * kMemoBlockSize;
  if (start > INT32_MAX) return Fail(kWriteFailed);
  if (size < start && FileSetSize(memo, static_cast<int32_t>(start)) != kSuccess) {
    return Fail(kWriteFailed);
  }
  // The texts lie in consecutive blocks: they are gathered into pieces of up to kMemoPiece
  // bytes, each written with one call (a memo's unused block bytes as zeros).
  MemoPiece piece(memo, start);
  if (!piece.Ready()) return Fail(kNoMemory);
  for (int32_t k = 0; k < batch.memoCount; ++k) {
    const BatchMemo& m = batch.memos[k];
    if (m.length <= 0) continue;
    const int64_t offset = static_cast<int64_t>(block) * kMemoBlockSize;
    const int32_t blocks = (m.length + 1 + kMemoBlockSize - 1) / kMemoBlockSize;
    if (offset + static_cast<int64_t>(blocks) * kMemoBlockSize > INT32_MAX ||
        !piece.Add(m.text, m.length, blocks * kMemoBlockSize)) {
      return Fail(kWriteFailed);
    }
    const FieldDescriptor& field = table->fields[m.field];
    IntToFixedText(
        block, batch.images + static_cast<int64_t>(m.image) * table->recordLength + field.offset,
        field.length);
    block += blocks;
  }
  if (!piece.Write()) return Fail(kWriteFailed);
  uint8_t header[kMemoHeaderBytes];
  StoreU32(header, static_cast<uint32_t>(block));
  header[4] = kMemoEnd;
  if (FileWriteAtUnflushed(memo, 0, header, kMemoHeaderBytes) != kMemoHeaderBytes ||
      FileFlush(memo) != kSuccess) {
    return Fail(kWriteFailed);
  }
  return kSuccess;
}

// Bytes 4 to 27 of the header with `count` and the batch mark `mark`; the header and record
// lengths from the slot, bytes 12, 13 and 15 as `tail` (bytes 12 to 15 read from the file), and
// no append mark (the batch's records are whole once this write is flushed: append_mark.h).
int16_t WriteCountAndMark(TableSlot* table, int32_t count, uint8_t mark, const uint8_t* tail) {
  uint8_t marked[kHeaderTailSize];
  std::memcpy(marked, tail, kHeaderTailSize);
  marked[kBatchMarkOffset - kHeaderTailOffset] = mark;
  uint8_t bytes[kCountAndMarkSize];
  EncodeCountAndMark(bytes, count, table->header + kHeaderLengthOffset, marked, nullptr, 0);
  if (FileWriteAtUnflushed(table->fileHandle, kCountOffset, bytes, kCountAndMarkSize) !=
          kCountAndMarkSize ||
      FileFlush(table->fileHandle) != kSuccess) {
    return Fail(kWriteFailed);
  }
  StoreU32(table->header + kCountOffset, static_cast<uint32_t>(count));
  return kSuccess;
}

// Puts the table back as it was before the batch: `count` records, the file cut after them, the
// mark cleared. The failure's code is kept.
void Undo(TableSlot* table, int32_t count, const uint8_t* tail) {
  const int16_t code = engine.lastError;
  EndFileAfter(table, count);
  WriteCountAndMark(table, count, 0, tail);
  RecordError(code);
}

// A batch takes the memo file and its locks together at most this many times.
constexpr int kMaxMemoRounds = 16;

}  // namespace

int16_t AppendBatch(TableCall& call, int16_t number, RecordBatch& batch, int32_t* first,
                    int32_t* refused) noexcept {
  *first = 0;
  *refused = -1;
  TableSlot* table = TableAt(number);
  if (FileOpenedReadOnly(table->fileHandle)) return Fail(kWriteFailed);
  FileHandle memo = kNoFile;
  if (batch.memoCount > 0) {
    memo = MemoFileForWriting();
    if (memo < 0) return kFailed;
  }
  const TableAccess access = memo >= 0 ? TableAccess::kAppendMemos : TableAccess::kAppend;
  if (AcquireTable(call, number, access) < 0) return kFailed;
  // A compaction that ran before the locks were had replaced the memo file opened above.
  for (int round = 0; memo >= 0 && FileLostItsName(memo); ++round) {
    UnlockTable(call, number);
    if (round == kMaxMemoRounds) return Fail(kInternalError);
    memo = MemoFileForWriting();
    if (memo < 0 || AcquireTable(call, number, access) < 0) return kFailed;
  }
  // The batch sets its mark and moves the file's end: what this program knew of both goes.
  ForgetTableProofs(number);
  table = TableAt(number);
  const int16_t check = IndexSteps().batchKeysRefused(number, batch.images, batch.count, refused);
  if (check != kSuccess) return check;
  *refused = -1;
  table = TableAt(number);
  const int32_t count = TableRecordCount(number);
  if (count < 0) return kFailed;
  const int32_t length = table->recordLength;
  const int64_t offset = HeaderLength(table) + static_cast<int64_t>(count) * length;
  const int64_t bytes = static_cast<int64_t>(batch.count) * length + 1;
  // The table may not grow past the 2 GiB that its offsets can name.
  if (offset + bytes > INT32_MAX) return Fail(kWriteFailed);
  uint8_t tail[4];
  // The batch mark goes into byte 14 and out again: what this handle knew of bytes 12..15 is
  // known again only once an append writes them.
  ForgetHeaderTail(number);
  if (FileReadAt(table->fileHandle, kHeaderTailOffset, tail, kHeaderTailSize) != kHeaderTailSize) {
    return Fail(kReadFailed);
  }
  if (memo >= 0 && WriteBatchMemos(memo, table, batch) < 0) return kFailed;

  TW_ASSERT(HoldsAppend(call, number));
  if (IndexSteps().markChangingIndexes(number, true) < 0) {
    IndexSteps().settleIndexes(number);
    return kFailed;
  }
  const uint8_t mark = 1;
  if (FileWriteAt(table->fileHandle, kBatchMarkOffset, &mark, 1) != 1) {
    IndexSteps().settleIndexes(number);
    return Fail(kWriteFailed);
  }
  char* images = batch.images;
  images[bytes - 1] = static_cast<char>(kEndOfFile);
  const auto at = static_cast<int32_t>(offset);
  if (FileWriteAtUnflushed(table->fileHandle, at, images, static_cast<int32_t>(bytes)) !=
          static_cast<int32_t>(bytes) ||
      FileFlush(table->fileHandle) != kSuccess ||
      WriteCountAndMark(table, count + batch.count, 0, tail) < 0) {
    RecordError(kWriteFailed);
    Undo(table, count, tail);
    // No index page was written: the markers go.
    IndexSteps().settleIndexes(number);
    return kFailed;
  }
  call.proven = ProvenRecord{};
  // From here on the records stand: other programs may count and read them already. An index
  // change that fails leaves its index marked, and the next call rebuilds it from the table.
  bool indexed = true;
  for (int32_t i = 0; i < batch.count && indexed; ++i) {
    table = TableAt(number);
    std::memcpy(WorkingRecord(table), images + static_cast<int64_t>(i) * length,
                static_cast<size_t>(length));
    indexed = IndexSteps().updateRecordKeys(number, count + 1 + i, true) >= 0;
  }
  if (indexed) IndexSteps().settleIndexes(number);
  table = TableAt(number);
  table->currentRecord = count + batch.count;
  PutTodayDate(table->header);
  *first = count + 1;
  return kSuccess;
}

}  // namespace tarnwick
