#include "table/record_storage.h"

#include <cstring>

#include "host/engine_state.h"
#include "storage/file_layer.h"
#include "table/claims.h"
#include "table/index_hooks.h"
#include "table/little_endian.h"
#include "table/table_format.h"
#include "table/table_slot.h"

namespace tarnwick {

namespace {

// Record n begins at header length + (n - 1) * record length.
int64_t RecordOffset(const TableSlot* table, int32_t n) {
  return HeaderLength(table) + (static_cast<int64_t>(n) - 1) * table->recordLength;
}

bool WriteBytesAt(const TableSlot* table, int64_t offset, const void* bytes, int32_t count) {
  if (offset < 0 || offset + count > INT32_MAX) return false;
  return FileWriteAt(table->fileHandle, static_cast<int32_t>(offset), bytes, count) == count;
}

bool ReadRecordBytes(const TableSlot* table, int32_t n, char* buffer) {
  const int64_t offset = RecordOffset(table, n);
  if (offset < 0 || offset > INT32_MAX) return false;
  const auto length = static_cast<uint16_t>(table->recordLength);
  return FileReadAt(table->fileHandle, static_cast<int32_t>(offset), buffer, length) == length;
}

bool WriteCount(const TableSlot* table, int32_t count) {
  uint8_t bytes[4];
  StoreU32(bytes, static_cast<uint32_t>(count));
  return WriteBytesAt(table, kCountOffset, bytes, 4);
}

// Reads record n into `buffer` (the working copy or the before-image), making it the current
// and the claimed record. 0, 1 when n is out of range (buffer blank), -1 on failure.
int16_t ReadRecordInto(TableSlot* table, int32_t n, char* buffer) {
  if (IsClaimed(n) == 0) ReleaseIndexPositions(engine.currentTable);
  // The record count is the number of whole records in the file, so a whole record read at n
  // proves n in range: the file's size is asked for only when the read comes back short or
  // fails, which makes a read one pread rather than an fstat and a pread. The claim follows
  // the read: claims are granted at once and change nothing the read sees.
  if (n >= 1 && ReadRecordBytes(table, n, buffer)) {
    table->currentRecord = n;
    ClaimRecord(n);
    return kSuccess;
  }
  const int32_t count = RecordCount();
  if (count < 0) return kFailed;
  if (n < 1 || n > count) {
    std::memset(buffer, ' ', static_cast<size_t>(table->recordLength));
    return 1;
  }
  table->currentRecord = n;
  ClaimRecord(n);
  RecordError(kReadFailed);
  return kFailed;
}

// A failed whole-file operation gives up its claim too, so that later reads drop cached index
// pages again.
int16_t FailWholeFile(int16_t code) {
  if (code != kSuccess) RecordError(code);
  ReleaseClaims(kReleaseAll);
  return kFailed;
}

int16_t SetFlag(int32_t n, char flag) {
  TableSlot* table = CurrentTableOrError();
  if (table == nullptr) return kFailed;
  int16_t v = ReadRecord(n);
  if (v != kSuccess) return v;
  WorkingRecord(table)[0] = flag;
  return WriteRecord(n) < 0 ? static_cast<int16_t>(kFailed) : static_cast<int16_t>(kSuccess);
}

}  // namespace

int32_t RecordCount() noexcept {
  TableSlot* table = CurrentTableOrError();
  if (table == nullptr) return kFailed;
  const int32_t size = FileSize(table->fileHandle);
  if (size < 0) {
    RecordError(kInternalError);
    return kFailed;
  }
  // A file cut shorter than its header (by another program) holds no records.
  const int32_t count = (size - HeaderLength(table)) / table->recordLength;
  return count < 0 ? 0 : count;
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

int16_t WriteRecord(int32_t n) noexcept {
  TableSlot* table = CurrentTableOrError();
  if (table == nullptr) return kFailed;
  const int16_t number = engine.currentTable;
  const int32_t count = RecordCount();
  if (count < 0) return kFailed;
  const bool append = n < 1 || n > count;
  if (append) {
    ClaimAppend();
    n = count + 1;
  } else if (table->indexChain >= 0) {
    // The before-image gives the keys to replace; an unchanged record is not written at all.
    if (ReadRecordInto(table, n, OldRecord(table)) != kSuccess) return kFailed;
    if (std::memcmp(OldRecord(table), WorkingRecord(table),
                    static_cast<size_t>(table->recordLength)) == 0) {
      return kSuccess;
    }
  }
  int16_t check = CheckUniqueKeys(number, n);
  if (check < 0) {
    ReleaseClaims(kReleaseAppend);
    return check == kDuplicateRefused ? check : static_cast<int16_t>(kFailed);
  }
  if (!append) ClaimRecord(n);
  table->currentRecord = n;

  char* record = WorkingRecord(table);
  const int32_t length = table->recordLength;
  bool written;
  if (append) {
    // The new record and the end-of-file byte after it go in one write, then the count: a
    // failure between the two leaves a longer file than its count says, which the next
    // read-write open cuts back, and never a count that names a record not on disk.
    record[length] = static_cast<char>(kEndOfFile);
    written = WriteBytesAt(table, RecordOffset(table, n), record, length + 1);
    record[length] = 0;
    written = written && WriteCount(table, n);
  } else {
    written = WriteBytesAt(table, RecordOffset(table, n), record, length);
  }
  if (!written) {
    ReleaseClaims(kReleaseAppend);
    RecordError(kWriteFailed);
    return kFailed;
  }
  if (append) ReleaseClaims(kReleaseAppend);
  if (UpdateRecordKeys(number, n, append) < 0) return kFailed;
  PutTodayDate(table->header);
  return kSuccess;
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
  ClaimFile();
  const int32_t count = RecordCount();
  if (count < 0) return FailWholeFile(kSuccess);
  int32_t kept = 0;
  for (int32_t i = 1; i <= count; ++i) {
    int16_t v = ReadRecord(i);
    if (v < 0) return FailWholeFile(kSuccess);
    if (v == 1) break;  // the file was cut meanwhile: nothing further to keep
    const char* record = WorkingRecord(table);
    // Only a live flag keeps a record; "*" and any other byte drop it.
    if (record[0] != kLiveFlag) continue;
    ++kept;
    if (kept != i && !WriteBytesAt(table, RecordOffset(table, kept), record, table->recordLength)) {
      return FailWholeFile(kWriteFailed);
    }
  }
  return SetRecordCount(kept);
}

int16_t RemoveRecords(int32_t first, int32_t last) noexcept {
  TableSlot* table = CurrentTableOrError();
  if (table == nullptr) return kFailed;
  ClaimFile();
  int32_t count = RecordCount();
  if (count < 0) return FailWholeFile(kSuccess);
  if (last > count) last = count;
  if (first < 1) first = 1;
  if (first <= last) {
    const int32_t removed = last - first + 1;
    char* record = WorkingRecord(table);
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
  if (count < 0) count = 0;
  const uint8_t endOfFile = kEndOfFile;
  if (!WriteBytesAt(table, RecordOffset(table, count + 1), &endOfFile, 1) ||
      !WriteCount(table, count)) {
    return FailWholeFile(kWriteFailed);
  }
  const int64_t size = RecordOffset(table, count + 1) + 1;
  if (size > INT32_MAX || FileSetSize(table->fileHandle, static_cast<int32_t>(size)) != 0) {
    return FailWholeFile(kSuccess);
  }
  if (RebuildTableIndexes(engine.currentTable) < 0) return FailWholeFile(kSuccess);
  table->currentRecord = 0;
  return ReleaseClaims(kReleaseAll);
}

}  // namespace tarnwick
