// The table file (".DBF") as it lies on disk. All integers are little-endian.
//
//   offset 0    1 byte   version: 0x03 without memo fields, 0x83 with at least one
//   offset 1    3 bytes  date of the last update: years since 1900, month 1-12, day 1-31
//   offset 4    4 bytes  record count, signed 32-bit
//   offset 8    2 bytes  header length: 32 * (fields + 1) + 1 as this engine writes it
//   offset 10   2 bytes  record length: 1 (the deletion flag) + the sum of the field lengths
//   offset 12   4 bytes  reserved, zero; byte 14 is the batch mark (batch_append.h)
//   offset 16  12 bytes  reserved, zero; the append mark while the table is written (append_mark.h)
//   offset 28   4 bytes  reserved, zero; byte 29 is the language driver byte, kept as found
//   offset 32  32 bytes per field descriptor:
//                 0  11 bytes  name, upper case, zero-padded (byte 10 always zero)
//                11   1 byte   type letter C, N, D, L or M
//                12   4 bytes  reserved, zero
//                16   1 byte   length, 1-254
//                17   1 byte   decimals (numeric fields)
//                18  14 bytes  reserved, zero
//   then 0x0D, ending the descriptor list (it must lie before the header length)
//   at the header length: the records, each record length bytes, the first byte ' ' for a live
//   record and '*' for a deleted one; after the last record the end-of-file byte 0x1A.
//
// Other programs may write a header longer than the descriptors need; records still start at
// the header length, which is what every offset here is computed from.
#pragma once

#include <cstdint>

#include "table/table_slot.h"

namespace tarnwick {

inline constexpr uint8_t kVersionPlain = 0x03;
inline constexpr uint8_t kVersionWithMemo = 0x83;
inline constexpr int32_t kDescriptorSize = 32;
inline constexpr uint8_t kDescriptorEnd = 0x0D;
inline constexpr uint8_t kEndOfFile = 0x1A;
inline constexpr int32_t kDateOffset = 1;
inline constexpr int32_t kCountOffset = 4;
inline constexpr int32_t kHeaderLengthOffset = 8;
inline constexpr int32_t kRecordLengthOffset = 10;
// Header byte 14: 1 while a batch append is between its records and its count (batch_append.h).
inline constexpr int32_t kBatchMarkOffset = 14;
inline constexpr int32_t kMaxHeaderLength = 32767;
inline constexpr int32_t kMaxRecordLength = 32767;
inline constexpr int16_t kMaxFieldLength = 254;
inline constexpr char kLiveFlag = ' ';
inline constexpr char kDeletedFlag = '*';

// Header words of an open table, from the bytes kept at open.
int32_t HeaderLength(const TableSlot* table) noexcept;
int32_t HeaderRecordCount(const TableSlot* table) noexcept;
// Today's local date into the three date bytes of a header.
void PutTodayDate(uint8_t* header) noexcept;
// The date bytes as one comparable number: year * 65536 + month * 256 + day, each byte read as
// a signed 8-bit number (the order the update date is compared in at close).
int32_t DateStamp(const uint8_t* dateBytes) noexcept;

// Builds a new table file's header, descriptors, 0x0D and 0x1A in `block` (zero-filled,
// 32 * count + 34 bytes) from the definitions, cleaning names, types, lengths and decimals.
// Answers the record length (which may exceed the limits; the caller checks).
int32_t BuildTableFile(uint8_t* block, int16_t count, const FieldDescriptor* definitions) noexcept;

// The number of descriptors in a header of `headerLength` bytes: the descriptors run up to the
// first 0x0D at a multiple of 32, which must lie inside the header. -1 when there is none.
int16_t CountDescriptors(const uint8_t* headerBytes, int32_t headerLength) noexcept;
// Fills `fields` from the descriptors and answers the record length, or a negative code:
// -200 for a field of length 0, -260 when the lengths add up past 32767.
int32_t ReadDescriptors(const uint8_t* headerBytes, int16_t count,
                        FieldDescriptor* fields) noexcept;

}  // namespace tarnwick
