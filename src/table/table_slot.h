// An open table in memory: the TableSlot kept in the table pool, and the FieldDescriptor of
// each of its fields. Tables are named by their pool index ("table number", 0-based inside the
// engine, +1 for scripts), never by address: the pool moves when it grows.
#pragma once

#include <cstdint>

#include "storage/file_layer.h"
#include "storage/slot_pool.h"

namespace tarnwick {

struct FieldDescriptor {
  char name[11];     // as in the file: upper case, zero-padded, byte 10 always zero
  char type;         // 'C', 'N', 'D', 'L' or 'M' (other letters from foreign files kept)
  int16_t length;    // 0..255, from the unsigned byte
  int16_t decimals;  // 0..255
  int16_t offset;    // position in the record; the deletion flag is position 0
};

// Bytes 0..11 of the table file as read at open.
inline constexpr int kTableHeaderPrefix = 12;

// Item of the table pool. The first two words are the pool's link words. The layout is packed
// by hand so that the item fits kTableItemSize, which bounds the pool at 103 open tables.
struct TableSlot {
  int16_t poolNext;
  int16_t poolPrev;
  FileHandle fileHandle;
  int16_t lockState;      // 0 none, 1 whole file, 2 append position
  FileHandle memoHandle;  // -1 until the first memo access
  int16_t recordLength;   // bytes per record, deletion flag included
  int16_t fieldCount;
  int16_t indexChain;                  // newest open index of this table, -1 none
  int16_t activeIndex;                 // index ordering navigation and searches, -1 none
  int32_t lockedRecord;                // claimed record, 0 none
  int32_t currentRecord;               // n >= 1 record n; 0 no record yet; -1 past the end
  uint8_t header[kTableHeaderPrefix];  // version, date (y, m, d), count, header and record length
  // One block of 2 * recordLength + 1 bytes: the before-image (oldRecord) followed by the
  // working copy (record) and a zero byte.
  char* recordBlock;
  // One block: fieldCount descriptors in file order, followed by the path of the table file on
  // disk as a zero-terminated text (TableFilePath): `name` is upper-cased, the disk path keeps
  // the letter case of the file that was opened.
  FieldDescriptor* fields;
  char name[256];  // composed, upper-cased name: the table's identity
};
static_assert(sizeof(TableSlot) <= kTableItemSize, "TableSlot must fit its pool item");

inline char* OldRecord(TableSlot* table) {
  return table->recordBlock;
}
inline char* WorkingRecord(TableSlot* table) {
  return table->recordBlock + table->recordLength;
}
inline const char* WorkingRecord(const TableSlot* table) {
  return table->recordBlock + table->recordLength;
}
inline const char* TableFilePath(const TableSlot* table) {
  return reinterpret_cast<const char*>(table->fields + table->fieldCount);
}

// The TableSlot of table number n (a valid, open table), and of the current table (nullptr when
// there is none).
TableSlot* TableAt(int16_t n) noexcept;
TableSlot* CurrentTable() noexcept;
// The current table, or nullptr with the last error -240.
TableSlot* CurrentTableOrError() noexcept;

}  // namespace tarnwick
