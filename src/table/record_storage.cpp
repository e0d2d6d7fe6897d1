#include "table/record_storage.h"

#include <algorithm>
#include <cstring>

#include "storage/block.h"
#include "storage/engine_variables.h"
#include "storage/file_layer.h"
#include "table/append_mark.h"
#include "table/claims.h"
#include "table/index_hooks.h"
#include "table/kept_records.h"
#include "table/table_change.h"
#include "table/table_format.h"
#include "table/table_journal.h"
#include "table/table_locks.h"
#include "table/table_recovery.h"
#include "table/table_slot.h"
#include "util/assert.h"
#include "util/byte_order.h"

namespace tarnwick {

namespace {

// Record n begins at header length + (n - 1) * record length.
int64_t RecordOffset(const TableSlot* table, int32_t n) {
  return HeaderLength(table) + (static_cast<int64_t>(n) - 1) * table->recordLength;
}

// Record n's offset as the file layer takes it (the caller knows n to be at most count + 1).
int32_t RecordFileOffset(const TableSlot* table, int32_t n) {
  const int64_t offset = RecordOffset(table, n);
  return offset > INT32_MAX ? INT32_MAX : static_cast<int32_t>(offset);
}

// The record that a read in this call proved: read whole while the call held its lock, its bytes
// copied into the before-image. Until that lock goes back (UnlockTable, the end of the call) or
// the table is written, no other program can have rewritten or removed it (a record's lock keeps
// out the whole-table work, which alone removes records), so a rewrite of it needs neither the
// file's size to tell it from an append nor a second read for its before-image.
// It lives in the call (TableCall::proven), which drops it with the locks.
bool IsProven(int16_t table, int32_t n) {
  const TableCall& call = RunningCall();
  const ProvenRecord& proven = call.proven;
  if (proven.table != table || proven.record != n) return false;
  // Proven under the record's lock, which the call still holds (giving it back drops the proof).
  TW_ASSERT(HoldsRecord(call, table, n));
  return true;
}

void ForgetProven() {
  RunningCall().proven = ProvenRecord{};
}

bool WriteBytesAt(const TableSlot* table, int64_t offset, const void* bytes, int32_t count) {
  ForgetProven();
  if (offset < 0 || offset + count > INT32_MAX) return false;
  return FileWriteAt(table->fileHandle, static_cast<int32_t>(offset), bytes, count) == count;
}

// WriteBytesAt without the flush: for the writes of an append, flushed together.
bool WriteBytesAtUnflushed(const TableSlot* table, int64_t offset, const void* bytes,
                           int32_t count) {
  ForgetProven();
  if (offset < 0 || offset + count > INT32_MAX) return false;
  return FileWriteAtUnflushed(table->fileHandle, static_cast<int32_t>(offset), bytes, count) ==
         count;
}

bool ReadRecordBytes(const TableSlot* table, int32_t n, char* buffer) {
  const int64_t offset = RecordOffset(table, n);
  if (offset < 0 || offset > INT32_MAX) return false;
  const auto length = static_cast<uint16_t>(table->recordLength);
  return FileReadAt(table->fileHandle, static_cast<int32_t>(offset), buffer, length) == length;
}

// The count of table `number`, with its append mark cleared in the same write (append_mark.h),
// flushed. The caller holds the append position.
bool WriteCount(int16_t number, int32_t count) {
  ForgetProven();
  return WriteCountAndMark(RunningCall(), number, count, nullptr) &&
         FileFlush(TableAt(number)->fileHandle) == kSuccess;
}

// Reading a record the table does not hold drops the cached pages of its indexes.
void BeforeRecordRead(int32_t n) {
  if (IsClaimed(n) == 0) IndexSteps().releaseIndexPositions(engine.currentTable);
}

// Whether a read of record n into `buffer` proves it: the working copy, read while the call
// holds the record's lock.
bool Proves(TableSlot* table, int16_t number, int32_t n, const char* buffer) {
  return buffer == WorkingRecord(table) && HoldsRecord(RunningCall(), number, n);
}

// Record n, read whole into `buffer` while the call holds the record's lock, is proven;
// `followed` when the read found at least two more bytes of the file after it.
void ProveIfHeld(TableSlot* table, int16_t number, int32_t n, const char* buffer, bool followed) {
  if (Proves(table, number, n, buffer)) {
    std::memcpy(OldRecord(table), buffer, static_cast<size_t>(table->recordLength));
    RunningCall().proven = ProvenRecord{number, n, followed};
  }
}

// Record n read to be proven: read into the before-image with the two bytes after it (they land
// in the first bytes of the working copy, which the record then overwrites), so that the same
// read tells whether the record is the table's last (append_mark.h). False as ReadRecordBytes.
bool ReadRecordToProve(TableSlot* table, int32_t n, bool* followed) {
  const int64_t offset = RecordOffset(table, n);
  if (offset < 0 || offset > INT32_MAX) return false;
  const int32_t length = table->recordLength;
  const int32_t got = FileReadAt(table->fileHandle, static_cast<int32_t>(offset), OldRecord(table),
                                 static_cast<uint16_t>(length + 2));
  if (got < length) return false;
  std::memcpy(WorkingRecord(table), OldRecord(table), static_cast<size_t>(length));
  *followed = got == length + 2;
  return true;
}

// Record n from the pages kept across calls (kept_records.h), reading its page when they do not
// hold it; a read to prove it needs the record after it too, which tells that n is not the last.
enum class KeptRead : uint8_t {
  kRead,    // record n is in the buffer
  kFailed,  // the page's read failed or found no whole record n, as the file read would have
  kNone,    // the pages cannot serve: the caller reads the file itself
};
KeptRead ReadKept(const TableSlot* table, int16_t number, int32_t n, char* buffer, bool proving,
                  bool* followed) {
  if (!KeptRecordsUsable(number)) return KeptRead::kNone;
  const auto length = static_cast<size_t>(table->recordLength);
  const char* record = KeptRecord(number, n);
  const char* next = proving && record != nullptr ? KeptRecord(number, n + 1) : nullptr;
  if (record != nullptr && (!proving || next != nullptr)) {
    std::memcpy(buffer, record, length);
    *followed = next != nullptr;
    return KeptRead::kRead;
  }
  int32_t through = 0;
  record = ReadKeptPages(number, n, proving ? n + 1 : n, &through, true);
  if (record == nullptr) return through < 0 ? KeptRead::kNone : KeptRead::kFailed;
  // The last whole record of the read, to be proven: whether it is followed is the file's to say.
  if (proving && through == n) return KeptRead::kNone;
  std::memcpy(buffer, record, length);
  *followed = through > n;
  return KeptRead::kRead;
}

// Record n, just read, becomes the current and the claimed record.
void AfterRecordRead(TableSlot* table, int32_t n) {
  table->currentRecord = n;
  ClaimRecord(n);
}

void CopyFromChunk(const TableSlot* table, const RecordChunk& chunk, int32_t n, char* buffer) {
  const int32_t length = table->recordLength;
  std::memcpy(buffer, chunk.bytes + static_cast<int64_t>(n - chunk.first) * length,
              static_cast<size_t>(length));
}

// Fills the chunk with the whole records from chunk->first on that it has room for; a record
// cut short by the end of the file is left out, as RecordCount leaves it out. False when the
// read fails or record n lies where ReadRecordBytes could not read it.
bool ReadChunkBytes(const TableSlot* table, int32_t n, RecordChunk* chunk) {
  const int64_t offset = RecordOffset(table, chunk->first);
  if (offset < 0 || RecordOffset(table, n) > INT32_MAX) return false;
  const int32_t length = table->recordLength;
  const auto wanted = static_cast<uint16_t>(RecordChunk::kBytes / length * length);
  const int32_t got =
      FileReadAt(table->fileHandle, static_cast<int32_t>(offset), chunk->bytes, wanted);
  if (got < 0) return false;
  chunk->count = got / length;
  return true;
}

// Reads record n into `buffer` (the working copy or the before-image), making it the current
// and the claimed record. 0, 1 when n is out of range (buffer blank), -1 on failure. With a
// chunk (its first record set, n among those it has room for) the one read fills the chunk,
// and record n comes from it.
int16_t ReadRecordInto(TableSlot* table, int32_t n, char* buffer, RecordChunk* chunk = nullptr) {
  BeforeRecordRead(n);
  // No record lies before record 1: nothing is read, nothing locked.
  if (n < 1) {
    std::memset(buffer, ' ', static_cast<size_t>(table->recordLength));
    return kRecordOutOfRange;
  }
  if (AcquireTable(RunningCall(), engine.currentTable, TableAccess::kRead) < 0) return kFailed;
  table = CurrentTable();
  const int16_t number = engine.currentTable;
  // A record an earlier call read, carried over under its lock because the change record says
  // nobody wrote the table since, is in the before-image as the file has it (a rewrite's read of
  // the record it goes to).
  const bool kept = chunk == nullptr && buffer == WorkingRecord(table) && IsProven(number, n) &&
                    RunningCall().proven.carried;
  bool followed = kept && RunningCall().proven.followed;
  ForgetProven();
  const ChangeCounters before = TableCounters(number);
  bool read = false;
  if (kept) {
    std::memcpy(buffer, OldRecord(table), static_cast<size_t>(table->recordLength));
    read = true;
  } else if (chunk == nullptr) {
    const bool proving = Proves(table, number, n, buffer);
    const KeptRead fromPages = ReadKept(table, number, n, buffer, proving, &followed);
    read = fromPages == KeptRead::kRead ||
           (fromPages == KeptRead::kNone &&
            (proving ? ReadRecordToProve(table, n, &followed) : ReadRecordBytes(table, n, buffer)));
  } else if (ReadChunkBytes(table, n, chunk) && chunk->Holds(n)) {
    chunk->counters = before;
    CopyFromChunk(table, *chunk, n, buffer);
    followed = chunk->Holds(int64_t{n} + 1);
    read = true;
  }
  if (read && buffer == WorkingRecord(table)) NoteRecordRead(number, before, n);
  // The record count is the number of whole records in the file, so a whole record read at n
  // proves n in range: the file's size is asked for only when the read comes back short or
  // fails, which makes a read one pread rather than an fstat and a pread.
  if (read) {
    ProveIfHeld(table, number, n, buffer, followed);
    AfterRecordRead(table, n);
    return kSuccess;
  }
  const int32_t count = RecordCount();
  if (count < 0) return kFailed;
  if (n > count) {
    std::memset(buffer, ' ', static_cast<size_t>(table->recordLength));
    return kRecordOutOfRange;
  }
  AfterRecordRead(table, n);
  RecordError(kReadFailed);
  return kFailed;
}

// A failed whole-file operation puts back what it moved (when it had begun moving records) and
// gives up its claim too, so that later reads drop cached index pages again. The code the
// failure recorded is kept.
int16_t AbandonWholeFile() {
  const int16_t remembered = engine.lastError;
  TableSlot* table = CurrentTable();
  if (table != nullptr) AbandonTableJournal(RunningCall().journal, engine.currentTable, table);
  RecordError(remembered);
  ReleaseClaims(kReleaseAll);
  return kFailed;
}

int16_t FailWholeFile(int16_t code) {
  RecordError(code);
  return AbandonWholeFile();
}

int16_t SetFlag(int32_t n, char flag) {
  TableSlot* table = CurrentTableOrError();
  if (table == nullptr) return kFailed;
  // The record is locked from the read to the write, so that no other program's rewrite of it
  // in between is lost.
  if (LockRecordForRewrite(n) < 0) return kFailed;
  int16_t v = ReadRecord(n);
  if (v != kSuccess) return v;
  WorkingRecord(CurrentTable())[0] = flag;
  return WriteRecord(n) < 0 ? static_cast<int16_t>(kFailed) : static_cast<int16_t>(kSuccess);
}

// Whether record n is appended (it lies outside 1..count) and which record number it gets, with
// the locks of that write taken. The count is taken under them: a record's lock keeps the
// whole-table work (which alone removes records) out, and the append lock keeps other appends
// out. *last tells of a rewrite whether its record may be the table's last. 0, or -1.
int16_t LockForWrite(TableCall& call, int16_t number, int32_t* n, bool* append, bool* last) {
  *last = false;
  if (*n >= 1) {
    // The indexes are locked only once the rewrite proves to change a key.
    if (AcquireTable(call, number, TableAccess::kRecord, *n) < 0) return kFailed;
    *append = false;
    if (IsProven(number, *n)) {
      *last = !call.proven.followed;
      return kSuccess;
    }
    const int32_t count = RecordCount();
    if (count < 0) return kFailed;
    *append = *n > count;
    // A whole record after it means at least two bytes after it (a record is two bytes or more).
    *last = *n == count;
    if (!*append) return kSuccess;
  }
  *append = true;
  if (ClaimAppend() < 0) return kFailed;
  const int32_t count = RecordCount();
  if (count < 0) return kFailed;
  *n = count + 1;
  return kSuccess;
}

// A write that failed once the record may have reached the disk (the record's own write cut
// short, its count, an index change): a failure must mean that nothing was written. The record
// goes back, an append's count and length as they were, a rewrite's before-image; when indexes
// were being changed every one is marked (a settled one may already hold the new key), so that
// the next call rebuilds them all from the table. The failure's code is kept.
void PutBack(int16_t number, int32_t n, bool append, bool indexesChanging) {
  const int16_t code = engine.lastError;
  if (indexesChanging) IndexSteps().markChangingIndexes(number, true);
  TableSlot* table = TableAt(number);
  if (append) {
    if (WriteCount(number, n - 1)) EndFileAfter(table, n - 1);
  } else {
    WriteBytesAt(table, RecordOffset(table, n), OldRecord(table), table->recordLength);
  }
  RecordError(code);
}

// WriteLocked's answer when the record's lock was given back on the way (nothing written).
constexpr int16_t kLockOrderRestarted = 2;
constexpr int kMaxWriteRounds = 16;

// Before the table's last record n is rewritten: an append mark that covers it goes first, and
// reaches the disk before the record's new bytes can (append_mark.h); else an open after a
// power failure would take the rewritten record for a torn append and drop it. The mark is
// written under the append position, which comes before the record in the lock order: taking it
// may give the record's lock back for a moment, and the write then starts over. 0,
// kLockOrderRestarted, or -1.
int16_t ClearMarkBeforeRewrite(TableCall& call, int16_t number, int32_t n) {
  const uint32_t restarts = call.lockRestarts;
  if (AcquireTable(call, number, TableAccess::kAppendPosition) < 0 ||
      AcquireTable(call, number, TableAccess::kRecord, n) < 0) {
    return kFailed;
  }
  if (call.lockRestarts != restarts) return kLockOrderRestarted;
  if (!ClearAppendMarkOf(number, n)) return Fail(kWriteFailed);
  return kSuccess;
}

// WriteRecord with its locks: the count, the unique keys, the change marks, the record and its
// count, the index keys, in that order.
int16_t WriteLocked(TableCall& call, TableSlot* table, int16_t number, int32_t n) {
  bool append = false;
  bool last = false;
  if (LockForWrite(call, number, &n, &append, &last) < 0) return kFailed;
  if (last) {
    const int16_t cleared = ClearMarkBeforeRewrite(call, number, n);
    if (cleared != kSuccess) return cleared;
  }
  table = CurrentTable();
  // The before-image: what goes back should the write fail, and the keys to replace.
  if (!append && !IsProven(number, n)) {
    if (ReadRecordInto(table, n, OldRecord(table)) != kSuccess) return kFailed;
    table = CurrentTable();
  }
  // An unchanged record of an indexed table is not written at all.
  if (!append && table->indexChain >= 0 &&
      std::memcmp(OldRecord(table), WorkingRecord(table),
                  static_cast<size_t>(table->recordLength)) == 0) {
    return kSuccess;
  }
  // A rewrite that changes no key leaves every index alone: without a unique index to check it
  // does not even lock them.
  const int16_t changing = append ? 1 : IndexSteps().keysChange(number);
  if (changing < 0) return kFailed;
  if (changing > 0 || IndexSteps().hasUniqueIndex(number)) {
    if (!append) {
      // Taking the indexes may give the record's lock back for a moment (the lock order, a
      // recovery): another program may have rewritten the record then, so the before-image read
      // under the earlier lock no longer counts, and the write starts over.
      const uint32_t restarts = call.lockRestarts;
      if (AcquireTable(call, number, TableAccess::kRewrite, n) < 0) return kFailed;
      if (call.lockRestarts != restarts) return kLockOrderRestarted;
    }
    int16_t check = IndexSteps().checkUniqueKeys(number, n);
    if (check < 0) {
      ReleaseClaims(kReleaseAppend);
      return check == kDuplicateRefused ? check : static_cast<int16_t>(kFailed);
    }
  }
  // Every index about to change carries its marker before the record reaches the disk: a crash
  // from here on leaves an index that the next program to lock it rebuilds.
  if (changing > 0 && IndexSteps().markChangingIndexes(number, append) < 0) {
    ReleaseClaims(kReleaseAppend);
    return kFailed;
  }
  table = CurrentTable();
  TW_ASSERT(n >= 1);  // LockForWrite turned every other number into the next append
  if (!append) ClaimRecord(n);
  table->currentRecord = n;

  char* record = WorkingRecord(table);
  const int32_t length = table->recordLength;
  // An append holds the append position from its number to its count; a rewrite its record.
  TW_ASSERT(append ? HoldsAppend(call, number) : HoldsRecord(call, number, n));
  bool written;
  if (append) {
    // The new record and the end-of-file byte after it go in one write, then the count with the
    // append mark that covers the record (one write: the header's first sector), then one
    // flush. A failure between the writes leaves a longer file than its count says, which the
    // next read-write open cuts back. A power failure before the flush may keep any part of
    // them: a count that reached the disk without its whole record comes with a mark whose
    // checksum the record's bytes do not give, and the next read-write open drops that record.
    record[length] = static_cast<char>(kEndOfFile);
    ForgetRecordCount(number);
    written = WriteBytesAtUnflushed(table, RecordOffset(table, n), record, length + 1);
    record[length] = 0;
    written = written && WriteCountAndMark(call, number, n, record) &&
              FileFlush(table->fileHandle) == kSuccess;
    if (written) NoteOwnRecordCount(number, n);
  } else {
    written = WriteBytesAt(table, RecordOffset(table, n), record, length);
  }
  if (!written) {
    // Part of the record may have reached the file: it goes back too.
    RecordError(kWriteFailed);
    PutBack(number, n, append, changing > 0);
    ReleaseClaims(kReleaseAppend);
    return kFailed;
  }
  if (append) ReleaseClaims(kReleaseAppend);
  if (changing > 0 && (IndexSteps().updateRecordKeys(number, n, append) < 0 ||
                       IndexSteps().settleIndexes(number) < 0)) {
    // An appended record stands once its count is on disk: other programs may count, read and
    // rewrite it already. Its indexes stay marked, and the next call rebuilds them.
    if (append) {
      PutTodayDate(CurrentTable()->header);
      return kSuccess;
    }
    PutBack(number, n, append, true);
    return kFailed;
  }
  if (changing == 0) {
    IndexSteps().releaseIndexPositions(number);
  }
  PutTodayDate(CurrentTable()->header);
  return kSuccess;
}

// The start of a pack or removal: the whole table held, and every index marked before any record
// moves. Record numbers change under the indexes from the first move on; should their rebuild
// never complete (a crash, a failed write), the marks have the next call rebuild them.
int16_t BeginRenumbering() {
  if (ClaimFile() < 0) return kFailed;
  return IndexSteps().markChangingIndexes(engine.currentTable, true);
}

}  // namespace

int32_t RecordCount() noexcept {
  if (CurrentTableOrError() == nullptr) return kFailed;
  return TableRecordCount(engine.currentTable);
}

int32_t TableRecordCount(int16_t number) noexcept {
  // Under the table's locks, so that the records counted are there when they are read.
  if (AcquireTable(RunningCall(), number, TableAccess::kRead) < 0) return kFailed;
  // Nothing changed the file's length since this program last measured it.
  const int32_t known = TrustedRecordCount(number);
  if (known >= 0) return known;
  const ChangeCounters before = TableCounters(number);
  const TableSlot* table = TableAt(number);
  const int32_t size = FileSize(table->fileHandle);
  if (size < 0) {
    RecordError(kInternalError);
    return kFailed;
  }
  // A file cut shorter than its header (by another program) holds no records.
  int32_t count = (size - HeaderLength(table)) / table->recordLength;
  if (count < 0) count = 0;
  NoteRecordCount(number, before, count);
  return count;
}

int32_t CurrentRecordNumber() noexcept {
  TableSlot* table = CurrentTable();
  if (table == nullptr) return 0;
  return table->currentRecord >= 1 ? table->currentRecord : 0;
}

int16_t ReadRecord(int32_t n) noexcept {
  TableSlot* table = CurrentTableOrError();
  if (table == nullptr) return kFailed;
  return ReadRecordInto(table, n, WorkingRecord(table));
}

int32_t RecordChunkCapacity() noexcept {
  const TableSlot* table = CurrentTable();
  if (table == nullptr || table->recordLength < 1) return 0;
  return RecordChunk::kBytes / table->recordLength;
}

int16_t ReadRecordAhead(int32_t n, bool backwards, RecordChunk* chunk) noexcept {
  TableSlot* table = CurrentTableOrError();
  if (table == nullptr) return kFailed;
  const int32_t capacity = RecordChunkCapacity();
  chunk->first = !backwards ? n : (n > capacity ? n - capacity + 1 : 1);
  chunk->count = 0;
  return ReadRecordInto(table, n, WorkingRecord(table), chunk);
}

int16_t ReadRecordFromChunk(const RecordChunk& chunk, int32_t n) noexcept {
  TW_ASSERT(chunk.Holds(n));
  BeforeRecordRead(n);
  TableSlot* table = CurrentTable();
  ForgetProven();
  char* buffer = WorkingRecord(table);
  CopyFromChunk(table, chunk, n, buffer);
  NoteRecordRead(engine.currentTable, chunk.counters, n);
  ProveIfHeld(table, engine.currentTable, n, buffer, chunk.Holds(int64_t{n} + 1));
  AfterRecordRead(table, n);
  return kSuccess;
}

bool EndFileAfter(const TableSlot* table, int32_t count) noexcept {
  ForgetRecordCountOf(table->fileHandle);
  const int64_t end = RecordOffset(table, count + 1);
  const uint8_t endOfFile = kEndOfFile;
  return count >= 0 && end < INT32_MAX &&
         FileSetSize(table->fileHandle, static_cast<int32_t>(end + 1)) == kSuccess &&
         FileWriteAt(table->fileHandle, static_cast<int32_t>(end), &endOfFile, 1) == 1;
}

int16_t ReadRecordsByNumber(const int32_t* numbers, int32_t count, char* images) noexcept {
  TableSlot* table = CurrentTableOrError();
  if (table == nullptr) return kFailed;
  if (count <= 0) return kSuccess;
  if (AcquireTable(RunningCall(), engine.currentTable, TableAccess::kRead) < 0) return kFailed;
  const int32_t records = TableRecordCount(engine.currentTable);
  if (records < 0) return kFailed;
  table = CurrentTable();
  const int32_t length = table->recordLength;
  // One read moves at most 65,535 bytes.
  constexpr int32_t kRunBytes = 60 * 1024;
  auto* order = static_cast<int32_t*>(AllocBytes(static_cast<size_t>(count) * sizeof(int32_t)));
  auto* run = static_cast<char*>(AllocBytes(static_cast<size_t>(std::max(kRunBytes, length))));
  const auto done = [&](int16_t v) {
    FreeBlock(order);
    FreeBlock(run);
    return v;
  };
  if (order == nullptr || run == nullptr) return done(Fail(kNoMemory));
  for (int32_t i = 0; i < count; ++i) {
    if (numbers[i] < 1 || numbers[i] > records) return done(Fail(kIndexEntryPastEnd));
  }
  const auto copy = [&](int32_t i, const char* record) {
    std::memcpy(images + static_cast<int64_t>(i) * length, record, static_cast<size_t>(length));
  };
  // Pages kept across calls give what they hold; the rest (`missing` of them, listed in `order`)
  // are read, and those reads are kept for later.
  const bool keep = KeptRecordsUsable(engine.currentTable);
  int32_t missing = 0;
  if (keep) {
    // The kept records lie scattered through memory: each is asked for a few records before it is
    // copied, so that the memory fetches overlap.
    constexpr int32_t kAhead = 8;
    const char* ahead[kAhead] = {};
    for (int32_t i = 0; i < count + kAhead; ++i) {
      if (i >= kAhead) {
        const char* record = ahead[i % kAhead];
        if (record != nullptr) {
          copy(i - kAhead, record);
        } else {
          order[missing++] = i - kAhead;
        }
      }
      const char* next = i < count ? KeptRecord(engine.currentTable, numbers[i]) : nullptr;
      if (next != nullptr) {
        __builtin_prefetch(next);
        __builtin_prefetch(next + length - 1);
      }
      ahead[i % kAhead] = next;
    }
  } else {
    for (int32_t i = 0; i < count; ++i)
      order[missing++] = i;
  }
  std::sort(order, order + missing, [&](int32_t a, int32_t b) { return numbers[a] < numbers[b]; });
  const int32_t perRun = std::max(kRunBytes / length, 1);
  for (int32_t k = 0; k < missing;) {
    const int32_t first = numbers[order[k]];
    int32_t end = k;
    while (end < missing && numbers[order[end]] - first < perRun)
      ++end;
    const int32_t last = numbers[order[end - 1]];
    int32_t through = last;
    const char* base =
        keep ? ReadKeptPages(engine.currentTable, first, last, &through, false) : nullptr;
    // A read of the pages that failed is the failure of this read.
    if (base == nullptr && through >= 0) return done(Fail(kReadFailed));
    if (base == nullptr) {
      through = last;
      base = run;
      const int64_t offset = RecordOffset(table, first);
      const auto bytes = static_cast<int32_t>(static_cast<int64_t>(last - first + 1) * length);
      if (offset > INT32_MAX || FileReadAt(table->fileHandle, static_cast<int32_t>(offset), run,
                                           static_cast<uint16_t>(bytes)) != bytes) {
        return done(Fail(kReadFailed));
      }
    }
    for (; k < end && numbers[order[k]] <= through; ++k)
      copy(order[k], base + static_cast<int64_t>(numbers[order[k]] - first) * length);
  }
  return done(kSuccess);
}

int16_t WriteRecord(int32_t n) noexcept {
  TableSlot* table = CurrentTableOrError();
  if (table == nullptr) return kFailed;
  TableCall& call = RunningCall();
  // A write that lost its record's lock on the way starts over under the new one; another
  // program can take it from us only so often before we hold everything at once.
  for (int round = 0;; ++round) {
    const int16_t written = WriteLocked(call, table, engine.currentTable, n);
    if (written != kLockOrderRestarted) return written;
    if (round == kMaxWriteRounds) return Fail(kInternalError);
    table = CurrentTable();
  }
}

int16_t LockRecordForRewrite(int32_t n) noexcept {
  if (CurrentTableOrError() == nullptr) return kFailed;
  if (n < 1) return kSuccess;  // an append: nothing to lock before its write
  return AcquireTable(RunningCall(), engine.currentTable, TableAccess::kRecord, n) < 0
             ? static_cast<int16_t>(kFailed)
             : static_cast<int16_t>(kSuccess);
}

int16_t DeleteRecord(int32_t n) noexcept {
  return SetFlag(n, kDeletedFlag);
}

int16_t RecallRecord(int32_t n) noexcept {
  return SetFlag(n, kLiveFlag);
}

int16_t IsDeleted() noexcept {
  TableSlot* table = CurrentTableOrError();
  if (table == nullptr) return kFailed;
  return WorkingRecord(table)[0] == kDeletedFlag ? 1 : 0;
}

int16_t PackTable() noexcept {
  TableSlot* table = CurrentTableOrError();
  if (table == nullptr) return kFailed;
  if (BeginRenumbering() < 0) return AbandonWholeFile();
  table = CurrentTable();
  CallJournal& journal = RunningCall().journal;
  const int32_t count = RecordCount();
  if (count < 0) return AbandonWholeFile();
  int32_t kept = 0;
  for (int32_t i = 1; i <= count; ++i) {
    int16_t v = ReadRecord(i);
    if (v < 0) return AbandonWholeFile();
    if (v == kRecordOutOfRange) break;  // the file was cut meanwhile: nothing further to keep
    table = CurrentTable();
    const char* record = WorkingRecord(table);
    // Only a live flag keeps a record; "*" and any other byte drop it.
    if (record[0] != kLiveFlag) continue;
    ++kept;
    if (kept == i) continue;
    // The first record moved: from its new place on, everything is saved before it changes.
    if (!journal.active &&
        BeginTableJournal(journal, engine.currentTable, table, RecordFileOffset(table, kept)) < 0) {
      return AbandonWholeFile();
    }
    TW_ASSERT(HoldsWholeTable(RunningCall(), engine.currentTable));
    if (!WriteBytesAt(table, RecordOffset(table, kept), record, table->recordLength)) {
      return FailWholeFile(kWriteFailed);
    }
  }
  // Records dropped only at the end move nothing, but the count and the length still change.
  if (kept < count && !journal.active &&
      BeginTableJournal(journal, engine.currentTable, table, RecordFileOffset(table, kept + 1)) <
          0) {
    return AbandonWholeFile();
  }
  return SetRecordCount(kept);
}

int16_t RemoveRecords(int32_t first, int32_t last) noexcept {
  TableSlot* table = CurrentTableOrError();
  if (table == nullptr) return kFailed;
  if (BeginRenumbering() < 0) return AbandonWholeFile();
  table = CurrentTable();
  int32_t count = RecordCount();
  if (count < 0) return AbandonWholeFile();
  if (last > count) last = count;
  if (first < 1) first = 1;
  if (first <= last) {
    if (BeginTableJournal(RunningCall().journal, engine.currentTable, table,
                          RecordFileOffset(table, first)) < 0) {
      return AbandonWholeFile();
    }
    const int32_t removed = last - first + 1;
    char* record = WorkingRecord(table);
    TW_ASSERT(HoldsWholeTable(RunningCall(), engine.currentTable));
    for (int32_t j = last + 1; j <= count; ++j) {
      if (!ReadRecordBytes(table, j, record)) return FailWholeFile(kReadFailed);
      if (!WriteBytesAt(table, RecordOffset(table, j - removed), record, table->recordLength)) {
        return FailWholeFile(kWriteFailed);
      }
    }
    count -= removed;
  }
  return SetRecordCount(count);
}

int16_t SetRecordCount(int32_t count) noexcept {
  TableSlot* table = CurrentTableOrError();
  if (table == nullptr) return kFailed;
  if (ClaimFile() < 0) return AbandonWholeFile();
  table = CurrentTable();
  if (count < 0) count = 0;
  const uint8_t endOfFile = kEndOfFile;
  TW_ASSERT(HoldsWholeTable(RunningCall(), engine.currentTable));
  ForgetRecordCount(engine.currentTable);
  if (!WriteBytesAt(table, RecordOffset(table, count + 1), &endOfFile, 1) ||
      !WriteCount(engine.currentTable, count)) {
    return FailWholeFile(kWriteFailed);
  }
  const int64_t size = RecordOffset(table, count + 1) + 1;
  if (size > INT32_MAX || FileSetSize(table->fileHandle, static_cast<int32_t>(size)) != 0) {
    return FailWholeFile(kWriteFailed);
  }
  // The table is complete: the journal goes before the indexes are rebuilt (each build marks
  // its index while it runs).
  if (EndTableJournal(RunningCall().journal, engine.currentTable) < 0) return AbandonWholeFile();
  if (IndexSteps().rebuildTableIndexes(engine.currentTable) < 0) return AbandonWholeFile();
  table->currentRecord = 0;
  return ReleaseClaims(kReleaseAll);
}

}  // namespace tarnwick
