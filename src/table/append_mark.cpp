/*
 * Builds, checks, writes and clears the mark bytes that sit in a table's header beside the record
 * count. WriteCountAndMark gets bytes 12..15 through HeaderTail, has EncodeCountAndMark lay out
 * one buffer, and writes it in a single call; flushing is left to its caller. ClearAppendMark goes
 * by the tag alone, while ClearAppendMarkOf needs a mark that decodes whole and names the given
 * record.
 */
#include "table/append_mark.h"

#include <cstring>

#include "storage/file_layer.h"
#include "table/table_change.h"
#include "table/table_format.h"
#include "table/table_locks.h"
#include "util/assert.h"
#include "util/byte_order.h"
#include "util/checksum.h"

namespace tarnwick {

namespace {

constexpr uint8_t kTag[2] = {'T', 'A'};
// Offsets inside header bytes 4..27.
constexpr int32_t kMark = kAppendMarkOffset - kCountOffset;
// With the count at header byte 4, kMark is 16 - 4 = 12, which puts these three fields at 14, 18
// and 22.
constexpr int32_t kMarkRecord = kMark + 2;
constexpr int32_t kMarkChecksum = kMark + 6;
constexpr int32_t kMarkSelf = kMark + 10;

uint16_t SelfChecksum(const uint8_t* bytes) {
  return static_cast<uint16_t>(Fnv(kFnvStart, bytes, kMarkSelf));
}

}  // namespace

uint32_t RecordChecksum(const char* record, int32_t length) noexcept {
  return Fnv(kFnvStart, reinterpret_cast<const uint8_t*>(record), length);
}

void EncodeCountAndMark(uint8_t* bytes, int32_t count, const uint8_t* lengths, const uint8_t* tail,
                        const char* record, int32_t recordLength) noexcept {
  std::memset(bytes, 0, kCountAndMarkSize);
  StoreU32(bytes, static_cast<uint32_t>(count));
  std::memcpy(bytes + 4, lengths, 4);
  std::memcpy(bytes + 8, tail, kHeaderTailSize);
  if (record == nullptr) return;
  std::memcpy(bytes + kMark, kTag, 2);
  StoreU32(bytes + kMarkRecord, static_cast<uint32_t>(count));
  StoreU32(bytes + kMarkChecksum, RecordChecksum(record, recordLength));
  // Stored last because it sums the 22 bytes before it: changing the count, lengths, tail or mark
  // afterwards makes DecodeAppendMark refuse the mark.
  StoreU16(bytes + kMarkSelf, SelfChecksum(bytes));
}

bool DecodeAppendMark(const uint8_t* bytes, uint32_t* checksum) noexcept {
  if (std::memcmp(bytes + kMark, kTag, 2) != 0) return false;
  if (LoadU16(bytes + kMarkSelf) != SelfChecksum(bytes)) return false;
  const uint32_t count = LoadU32(bytes);
  // A count of 0 has no last record to cover, and one above INT32_MAX does not fit the signed
  // record numbers.
  if (count == 0 || count > INT32_MAX || LoadU32(bytes + kMarkRecord) != count) return false;
  *checksum = LoadU32(bytes + kMarkChecksum);
  return true;
}

// Tries the call's own copy, then the bytes noted for the handle, then the file. A short read is a
// failure, so WriteCountAndMark stops before writing back a partly filled tail.
bool HeaderTail(TableCall& call, int16_t number, uint8_t* tail) noexcept {
  if (call.headerTail.table == number) {
    std::memcpy(tail, call.headerTail.bytes, kHeaderTailSize);
    return true;
  }
  // Only this handle's appends wrote them since it last did, and they put them back as they were.
  if (TrustedHeaderTail(number, tail)) return true;
  return FileReadAt(TableAt(number)->fileHandle, kHeaderTailOffset, tail, kHeaderTailSize) ==
         kHeaderTailSize;
}

bool WriteCountAndMark(TableCall& call, int16_t number, int32_t count,
                       const char* record) noexcept {
  TW_ASSERT(HoldsAppend(call, number));
  uint8_t tail[kHeaderTailSize];
  if (!HeaderTail(call, number, tail)) return false;
  const TableSlot* table = TableAt(number);
  uint8_t bytes[kCountAndMarkSize];
  EncodeCountAndMark(bytes, count, table->header + kHeaderLengthOffset, tail, record,
                     table->recordLength);
  if (FileWriteAtUnflushed(table->fileHandle, kCountOffset, bytes, kCountAndMarkSize) !=
      kCountAndMarkSize) {
    return false;
  }
  // Reached only after a complete write; a failed or short one leaves the tail unnoted.
  NoteOwnHeaderTail(number, tail);
  return true;
}

int16_t AppendMarkTagged(int16_t number) noexcept {
  TW_ASSERT(HoldsAppend(RunningCall(), number));
  uint8_t tag[2];
  const int32_t got = FileReadAt(TableAt(number)->fileHandle, kAppendMarkOffset, tag, 2);
  if (got < 0) return kFailed;
  return got == 2 && std::memcmp(tag, kTag, 2) == 0 ? 1 : 0;
}

bool ClearAppendMark(int16_t number, bool flush) noexcept {
  // Bytes that are not a mark of ours are another program's: left as they are.
  const int16_t tagged = AppendMarkTagged(number);
  // No tag (0) is success with nothing to do; a failed read (-1) is failure.
  if (tagged <= 0) return tagged == 0;
  const FileHandle file = TableAt(number)->fileHandle;
  const uint8_t zeros[kAppendMarkSize] = {};
  const int32_t written =
      flush ? FileWriteAt(file, kAppendMarkOffset, zeros, kAppendMarkSize)
            : FileWriteAtUnflushed(file, kAppendMarkOffset, zeros, kAppendMarkSize);
  return written == kAppendMarkSize;
}

bool ClearAppendMarkOf(int16_t number, int32_t n) noexcept {
  TW_ASSERT(HoldsAppend(RunningCall(), number));
  const FileHandle file = TableAt(number)->fileHandle;
  uint8_t bytes[kCountAndMarkSize];
  const int32_t got = FileReadAt(file, kCountOffset, bytes, kCountAndMarkSize);
  if (got < 0) return false;
  uint32_t checksum = 0;
  // A short header, a broken mark or a mark for another record needs no write. Decoding has
  // already matched the mark's record to the count, so comparing the count is enough: with count 7
  // and n 5, the mark stays.
  if (got < kCountAndMarkSize || !DecodeAppendMark(bytes, &checksum) ||
      LoadU32(bytes) != static_cast<uint32_t>(n)) {
    return true;
  }
  const uint8_t zeros[kAppendMarkSize] = {};
  return FileWriteAt(file, kAppendMarkOffset, zeros, kAppendMarkSize) == kAppendMarkSize;
}

}  // namespace tarnwick
