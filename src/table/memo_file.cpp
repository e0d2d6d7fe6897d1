#include "table/memo_file.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

#include "storage/block.h"
#include "storage/engine_variables.h"
#include "table/field_access.h"
#include "table/file_names.h"
#include "table/navigation.h"
#include "table/record_storage.h"
#include "table/table_lifecycle.h"
#include "table/table_locks.h"
#include "table/table_recovery.h"
#include "table/table_slot.h"
#include "util/assert.h"
#include "util/byte_order.h"
#include "util/number_text.h"

namespace tarnwick {

namespace {

// The last block whose offset a signed 32-bit file position can name.
constexpr int32_t kMaxBlock = INT32_MAX / kMemoBlockSize;
// Blocks that the longest memo one call writes takes, its end byte included.
constexpr int32_t kMaxMemoBlocks = (kMaxMemoWrite + kMemoBlockSize) / kMemoBlockSize;
// Reads go to the file in pieces of this size (the file layer counts bytes in 16 bits).
constexpr int32_t kReadPiece = 32768;
constexpr int32_t kMaxKeyLength = 255;
// nextFreeBlock and the mark byte after it.
constexpr int32_t kMemoHeaderBytes = 5;

bool IsBlank(char c) {
  return c == ' ' || c == 0;
}

int32_t MemoBlockOfField(int16_t field) {
  return MemoBlockNumber(FieldPointer(field), FieldLength(field));
}

// Finds the memo that field i of record n names; the record is read (and becomes current when
// it exists). 1 with *block set when there is a memo to read, 0 when the memo is empty, -1 on
// failure.
int16_t LocateMemo(int16_t field, int32_t record, int32_t* block) {
  if (CurrentTable() == nullptr) return Fail(kNoCurrentTable);
  const int16_t v = ReadRecord(record);
  if (FieldType(field) != 'M') return Fail(kNotMemoField);
  if (v < 0) return kFailed;
  if (v == kRecordOutOfRange) return 0;
  *block = MemoBlockOfField(field);
  if (*block < 0) return Fail(kReadFailed);
  return *block == 0 ? 0 : 1;
}

// A memo handle whose file lost its name (a compaction renamed a new memo file over it, in this
// program or another) names memos the table no longer points to: it is closed, and the next use
// opens the file under the name again. The caller holds a lock of the table file, which keeps
// compactions out until it is given back.
void DropReplacedMemo(TableSlot* table) {
  if (table->memoHandle >= 0 && FileLostItsName(table->memoHandle)) {
    FileClose(table->memoHandle);
    table->memoHandle = kNoFile;
  }
}

FileHandle MemoForReading() {
  TableSlot* table = CurrentTable();
  DropReplacedMemo(table);
  if (table->memoHandle >= 0) return table->memoHandle;
  return OpenMemo(engine.currentTable, 1);
}

// The memo file open for writing. A table that read a memo holds the file read-only; it is
// opened again read-write rather than failing at the first write.
FileHandle MemoForWriting() {
  TableSlot* table = CurrentTable();
  DropReplacedMemo(table);
  if (table->memoHandle >= 0) {
    if (!FileOpenedReadOnly(table->memoHandle)) return table->memoHandle;
    FileClose(table->memoHandle);
    table->memoHandle = kNoFile;
  }
  return OpenMemo(engine.currentTable, 0);
}

// Reads the text of the memo at `block` into *buffer (*capacity bytes, the terminating zero
// included) up to its 0x1A or the end of the file. With `grow` the buffer is replaced by larger
// ones until the whole text fits; without, the text is cut at *capacity - 1 bytes. The length,
// or -1 with the last error: -140 when the read fails or finds nothing at all (a block at or
// past the end of the file), -900 when no larger buffer can be had.
int32_t ReadMemoText(FileHandle memo, int32_t block, char** buffer, int32_t* capacity, bool grow) {
  const int32_t offset = block * kMemoBlockSize;
  int32_t length = 0;
  while (true) {
    if (length == *capacity - 1) {
      if (!grow || *capacity == INT32_MAX) break;
      const int32_t larger = *capacity > INT32_MAX / 2 ? INT32_MAX : *capacity * 2;
      auto* bigger = static_cast<char*>(AllocBytes(static_cast<size_t>(larger)));
      if (bigger == nullptr) return kFailed;
      std::memcpy(bigger, *buffer, static_cast<size_t>(length));
      FreeBlock(*buffer);
      *buffer = bigger;
      *capacity = larger;
    }
    if (length > INT32_MAX - offset) break;  // no file position names the bytes beyond
    const int32_t want = std::min(*capacity - 1 - length, kReadPiece);
    char* at = *buffer + length;
    const int32_t got = FileReadAt(memo, offset + length, at, static_cast<uint16_t>(want));
    if (got < 0 || (got == 0 && length == 0)) return Fail(kReadFailed);
    if (const void* end = std::memchr(at, kMemoEnd, static_cast<size_t>(got))) {
      length += static_cast<int32_t>(static_cast<const char*>(end) - at);
      break;
    }
    length += got;
    if (got < want) break;  // the end of the file ends a memo that has no 0x1A
  }
  (*buffer)[length] = 0;
  return length;
}

// The first block free for new memos: nextFreeBlock as block 0 says, but never a block that
// lies before the end of the file (a damaged or foreign block 0 must not send a new memo over
// the memos already there), nor block 0 itself. Blocks past the end are normal (a failed write
// leaves the blocks it was given unused), but not more than the largest memo takes: a block 0
// naming one far beyond is damaged, and trusting it would stretch the file by up to 2 GiB of
// zero bytes. -1 with -140 when block 0 cannot be read.
int32_t FirstFreeBlock(FileHandle memo, int32_t fileSize) {
  uint8_t bytes[4];
  if (FileReadAt(memo, 0, bytes, 4) != 4) return Fail(kReadFailed);
  const auto next = static_cast<int32_t>(LoadU32(bytes));
  const int32_t fileBlocks =
      std::max(fileSize / kMemoBlockSize + (fileSize % kMemoBlockSize != 0 ? 1 : 0), 1);
  if (next < 1 || next > fileBlocks + kMaxMemoBlocks) return fileBlocks;
  return std::max(next, fileBlocks);
}

// A memo write takes the memo and the record together at most this many times.
constexpr int kMaxLockRounds = 16;

// Gives the memo `blocks` new blocks at the end of the file: nextFreeBlock moves past them and
// byte 4 becomes 0x1A. The first new block, or -1 with the last error.
int32_t TakeNewBlocks(FileHandle memo, int32_t firstFree, int32_t blocks) {
  TW_ASSERT(HeldLock(RunningCall().locks, memo, kMemoFileLock) == LockMode::kExclusive);
  if (firstFree > kMaxBlock - blocks) return Fail(kWriteFailed);
  uint8_t header[kMemoHeaderBytes];
  StoreU32(header, static_cast<uint32_t>(firstFree + blocks));
  header[4] = kMemoEnd;
  if (FileWriteAt(memo, 0, header, kMemoHeaderBytes) != kMemoHeaderBytes) {
    return Fail(kWriteFailed);
  }
  return firstFree;
}

// Where the text goes: always new blocks at the end. The old memo is never written over, so a
// write that dies half way (or a program reading the old memo meanwhile) finds the old text
// whole; the record's pointer, written last in one record write, switches to the new one.
// The block, or -1 with the last error.
int32_t PlaceMemo(FileHandle memo, int32_t length) {
  const int32_t fileSize = FileSize(memo);
  if (fileSize < 0) return Fail(kReadFailed);
  const int32_t firstFree = FirstFreeBlock(memo, fileSize);
  if (firstFree < 0) return kFailed;
  return TakeNewBlocks(memo, firstFree, (length + 1 + kMemoBlockSize - 1) / kMemoBlockSize);
}

// The text and its 0x1A at `block`; a block past the end of the file is reached by extending
// the file with zero bytes to the block's start first.
bool WriteMemoText(FileHandle memo, int32_t block, const char* text, int32_t length) {
  TW_ASSERT(HeldLock(RunningCall().locks, memo, kMemoFileLock) == LockMode::kExclusive);
  const int32_t offset = block * kMemoBlockSize;
  const int32_t fileSize = FileSize(memo);
  if (fileSize < 0 || (offset > fileSize && FileSetSize(memo, offset) != kSuccess)) return false;
  const char end = static_cast<char>(kMemoEnd);
  return FileWriteAt(memo, offset, text, length) == length &&
         FileWriteAt(memo, offset + length, &end, 1) == 1;
}

// ASCII upper case: the memo search compares letters this way, not by the collation tables.
void UpperAscii(char* text, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 32);
  }
}

}  // namespace

int32_t MemoBlockNumber(const char* bytes, int16_t length) noexcept {
  int16_t i = 0;
  while (i < length && IsBlank(bytes[i]))
    ++i;
  int32_t block = 0;
  for (; i < length && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
    block = block * 10 + (bytes[i] - '0');
    if (block > kMaxBlock) return -1;
  }
  while (i < length && IsBlank(bytes[i]))
    ++i;
  return i == length ? block : -1;
}

int32_t ReadWholeMemoAt(FileHandle memo, int32_t block, char** buffer, int32_t* capacity) noexcept {
  return ReadMemoText(memo, block, buffer, capacity, true);
}

bool MemoFileName(int16_t table, char* destination) noexcept {
  if (!TableIsOpen(table)) return false;
  return SiblingFilePath(TableFilePath(TableAt(table)), kMemoExtension, FileNameUse::kOpen,
                         destination);
}

FileHandle OpenMemo(int16_t table, int16_t readOnly) noexcept {
  char path[kMaxNameLength + 1];
  if (!MemoFileName(table, path)) {
    RecordCause(kCannotOpen, "memo file name longer than 255 characters for table");
    AddCauseQuoted(TableFilePath(TableAt(table)));
    return kNoFile;
  }
  const FileHandle memo = OpenDataFile(path, kOpenExisting, readOnly, "memo file");
  if (memo < 0) return kNoFile;
  TableAt(table)->memoHandle = memo;
  return memo;
}

int32_t ReadMemo(int16_t field, int32_t record, char* buffer, int32_t size) noexcept {
  int32_t block = 0;
  const int16_t found = LocateMemo(field, record, &block);
  if (found < 0 || size <= 0 || buffer == nullptr) return kFailed;
  buffer[0] = 0;
  if (found == 0) return 0;
  const FileHandle memo = MemoForReading();
  if (memo < 0) return kFailed;
  return ReadMemoText(memo, block, &buffer, &size, false);
}

int32_t ReadWholeMemo(int16_t field, int32_t record, char** text) noexcept {
  *text = nullptr;
  int32_t block = 0;
  const int16_t found = LocateMemo(field, record, &block);
  if (found < 0) return kFailed;
  int32_t capacity = found == 0 ? 1 : kReadPiece + 1;
  auto* buffer = static_cast<char*>(AllocBytes(static_cast<size_t>(capacity)));
  if (buffer == nullptr) return kFailed;
  int32_t length = 0;
  if (found == 1) {
    const FileHandle memo = MemoForReading();
    length = memo < 0 ? kFailed : ReadMemoText(memo, block, &buffer, &capacity, true);
  }
  if (length < 0) {
    FreeBlock(buffer);
    return kFailed;
  }
  *text = buffer;
  return length;
}

int32_t WriteMemo(int16_t field, int32_t record, const char* text, int32_t length) noexcept {
  const TableSlot* table = CurrentTable();
  if (table == nullptr) return Fail(kNoCurrentTable);
  if (FieldType(field) != 'M') return Fail(kNotMemoField);
  if (length < 0 || length > kMaxMemoWrite) return Fail(kTextTooLong);
  // The record could never take the memo's block number: the memo file is left untouched.
  if (FileOpenedReadOnly(table->fileHandle)) return Fail(kWriteFailed);
  if (length == 0) {
    text = " ";
    length = 1;
  }
  FileHandle memo = MemoForWriting();
  if (memo < 0) return kFailed;
  // Block 0 is read, changed and written back, and the record is read, changed and written back:
  // the memo file and the record stay locked from the first read to the last write.
  const int16_t number = engine.currentTable;
  TableCall& call = RunningCall();
  // Taking the record may give the memo's lock back for a moment (a recovery): both are taken
  // again until they were had together.
  for (int round = 0;; ++round) {
    if (round == kMaxLockRounds) return Fail(kInternalError);
    const uint32_t restarts = call.lockRestarts;
    if (AcquireTable(call, number, TableAccess::kMemoWrite) < 0) return kFailed;
    if (record >= 1 && record <= RecordCount() &&
        AcquireTable(call, number, TableAccess::kRewrite, record) < 0) {
      return kFailed;
    }
    // A compaction that ran before the locks were had replaced the memo file opened above.
    if (FileLostItsName(memo)) {
      UnlockTable(call, number);
      memo = MemoForWriting();
      if (memo < 0) return kFailed;
      continue;
    }
    if (call.lockRestarts == restarts) break;
  }
  const int16_t v = ReadRecord(record);
  if (v < 0) return kFailed;
  const int32_t block = PlaceMemo(memo, length);
  if (block < 0) return kFailed;
  if (!WriteMemoText(memo, block, text, length)) return Fail(kWriteFailed);
  IntToFixedText(block, FieldPointer(field), FieldLength(field));
  if (WriteRecord(record) < 0) return Fail(kWriteFailed);
  return length;
}

FileHandle MemoFileForWriting() noexcept {
  return MemoForWriting();
}

FileHandle MemoFileForReading() noexcept {
  if (CurrentTable() == nullptr) return Fail(kNoCurrentTable);
  return MemoForReading();
}

int32_t MemoFirstFreeBlock(FileHandle memo) noexcept {
  const int32_t fileSize = FileSize(memo);
  if (fileSize < 0) return Fail(kReadFailed);
  return FirstFreeBlock(memo, fileSize);
}

int16_t SearchMemo(int16_t field, const char* key) noexcept {
  if (CurrentTable() == nullptr) return Fail(kNoCurrentTable);
  if (FieldType(field) != 'M') return Fail(kNotMemoField);
  char wanted[kMaxKeyLength + 1];
  const auto keyLength = static_cast<int32_t>(strnlen(key, kMaxKeyLength));
  std::memcpy(wanted, key, static_cast<size_t>(keyLength));
  UpperAscii(wanted, keyLength);
  const std::string_view needle(wanted, static_cast<size_t>(keyLength));
  for (int32_t r = std::max(CurrentRecordNumber(), 1);; ++r) {
    const int32_t count = RecordCount();
    if (count < 0) return kFailed;
    if (r > count) {
      ReadRecord(r);  // past the last record: a blank buffer, the current record unchanged
      return kNoRecord;
    }
    char* text = nullptr;
    const int32_t length = ReadWholeMemo(field, r, &text);
    if (length < 0) return kFailed;
    UpperAscii(text, length);
    const bool found =
        std::string_view(text, static_cast<size_t>(length)).find(needle) != std::string_view::npos;
    FreeBlock(text);
    if (found) return kSuccess;
  }
}

}  // namespace tarnwick
