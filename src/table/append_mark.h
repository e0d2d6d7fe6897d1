// The append mark: what lets an append reach the disk with one flush. Header bytes 16..27 of a
// table file (reserved, zero, in dBASE III) are written together with the record count, in one
// write of header bytes 4..27:
//
//   offset 16   2 bytes  "TA"
//   offset 18   4 bytes  the record number the mark covers: the count written with it
//   offset 22   4 bytes  FNV-1a (32-bit) of that record's bytes, deletion flag included
//   offset 26   2 bytes  the low 16 bits of FNV-1a of header bytes 4..25: the count, the header
//                        and record lengths, bytes 12..15 and the mark up to here
//
// An append writes its record and the 0x1A after it, then bytes 4..27 (the new count and the mark
// naming it; they share the header's first sector, so a power failure keeps both or neither),
// then flushes the table file once. Before that flush the disk may keep any part of the two
// writes; the mark tells the open (table_open.cpp) which counted last record is whole: a counted
// record whose bytes do not give the mark's checksum was never acknowledged and is dropped.
//
// A mark is trusted only when its tag and own checksum hold, it names the header's count and the
// file ends with that record (and perhaps the 0x1A); anything else means nothing is known, and
// the open's older rules apply. So that a trusted mark never covers a record that was written
// since its append, everything that writes the count or changes records without appending one
// writes the mark bytes too, as zeros: a rewrite of the record the mark names clears it (flushed)
// before writing the record; pack, removal, a batch, an append put back, the open's repair, a
// dead batch cut and a memo compaction clear it. The last program to close a table it had open
// for writing clears it, so a table all of whose writers closed is byte for byte without it.
#pragma once

#include <cstdint>

#include "table/table_call.h"
#include "table/table_slot.h"

namespace tarnwick {

inline constexpr int32_t kAppendMarkOffset = 16;
inline constexpr int32_t kAppendMarkSize = 12;
// Header bytes 4..27: the count, bytes 8..15 and the mark, written as one.
inline constexpr int32_t kCountAndMarkSize = 24;
// Header bytes 12..15: kept as the file has them when the count and mark are written.
inline constexpr int32_t kHeaderTailOffset = 12;
inline constexpr int32_t kHeaderTailSize = 4;

// FNV-1a of a record's bytes.
uint32_t RecordChecksum(const char* record, int32_t length) noexcept;
// Fills `bytes` (header bytes 4..27) with `count`, the header and record lengths `lengths`
// (bytes 8..11), `tail` (bytes 12..15) and a mark for record `count` whose bytes are `record`
// (recordLength of them); no record (nullptr) leaves the mark bytes zero.
void EncodeCountAndMark(uint8_t* bytes, int32_t count, const uint8_t* lengths, const uint8_t* tail,
                        const char* record, int32_t recordLength) noexcept;
// Whether header bytes 4..27 hold a whole mark that names their count; its checksum then.
bool DecodeAppendMark(const uint8_t* bytes, uint32_t* checksum) noexcept;

// Header bytes 12..15 of table `number`: as read when the call took the append position, else
// read now. False when they cannot be read.
bool HeaderTail(TableCall& call, int16_t number, uint8_t* tail) noexcept;
// Writes header bytes 4..27 of table `number`, unflushed: `count`, the lengths, bytes 12..15 as
// they are, and the mark for `record` (nullptr: no mark). The caller holds the append position.
// False when a byte could not be written (the error is the caller's to record).
bool WriteCountAndMark(TableCall& call, int16_t number, int32_t count, const char* record) noexcept;
// Clears the mark of table `number` when one is there (bytes 16..17 hold its tag, whole or not;
// other bytes are another program's and stay). Flushed unless `flush` is false. The caller holds
// the append position. False when a read or write failed.
bool ClearAppendMark(int16_t number, bool flush) noexcept;
// Whether the table's header holds an append mark of ours: 1, 0, or -1 when it cannot be read.
// The caller holds the append position.
int16_t AppendMarkTagged(int16_t number) noexcept;
// Clears the mark (flushed) when it is trusted and covers record n: before record n is rewritten.
// The caller holds the append position. False when a read or write failed.
bool ClearAppendMarkOf(int16_t number, int32_t n) noexcept;

}  // namespace tarnwick
