// The index file format, byte by byte. An index file is a sequence of 512-byte pages; page n
// begins at byte n * 512. Integers are little-endian; numeric and date keys are the exception.
//
// Page 0, the header page:
//   0   4  rootPage        page number of the root page
//   4   4  pageCount       pages in the file, header included (the number of the next new page)
//   8   4  reserved        0 when written by this engine; carried along unchanged
//  12   2  keyLength       1..100
//  14   2  keysPerPage     4..50 (504 / entrySize when written by this engine)
//  16   2  numericKeys     1 for 8-byte real keys (numeric and date), 0 for character keys
//  18   2  entrySize       keyLength rounded up to even, plus 8
//  20   2  reserved        0 when written by this engine; carried along unchanged
//  22   2  uniqueFlag      0x0100 for a unique index (byte 23 is 1), else 0
//  24 256  keyExpression   NUL-terminated and NUL-padded, at most 255 characters
// 280   8  change marker   "TWCHANGE" while a change is in progress, else zeros
// 288   8  change count    changes completed, little-endian (index/index_sharing.h)
// 296 216  unused          written as zeros, never read
//
// Node pages (every other page):
//   0   2  keyCount        keys in the page
//   2   4  unused          zero in pages written by a build
//   6  ..  entries of entrySize bytes: leftPage (4, child page, 0 in a leaf), recordNumber
//          (4, 1-based, 0 in an inner page), the key (keyLength bytes), a pad byte when
//          keyLength is odd.
// A page is a leaf when the leftPage of its entry 0 is 0. An inner page has keyCount keys and
// keyCount + 1 children: the leftPage of entry keyCount is the extra child pointer (that
// entry's record number and key are not part of the page). When keysPerPage * entrySize is
// exactly 504 the extra pointer of a full inner page begins at offset 510 and only its low 16
// bits lie in the page.
//
// Wide children. In the classic form the high half of that pointer reads as 0, so page numbers
// above 65535 cannot be stored there. An index that needs one there is marked in its header:
// its keysPerPage field holds kWideChildrenMark + keysPerPage (16,384 + 4..50), a value that
// every reader of the classic form refuses as out of range. In a marked index the high half of
// the pointer at 510 lives in bytes 2..3 of the same page (the unused bytes); those bytes mean
// nothing in any other page, nor while the page is not full. An index that never needs a page
// above 65535 there stays unmarked, byte for byte the classic form. ChildPage and SetChildPage
// are the only readers and writers of child pointers inside a page.
//
// Keys: character keys are keyLength bytes of text. Numeric and date keys (a date as its day
// number; a blank date as 1.0E100) are 8-byte IEEE doubles, most significant byte first in the
// file and in native order in memory; ConvertPage turns a page image from one form into the
// other.
#pragma once

#include <cstdint>

#include "index/index_slot.h"

namespace tarnwick {

inline constexpr int32_t kEntriesOffset = 6;
inline constexpr int32_t kEntryKeyOffset = 8;
// Room for the entries of a page: keysPerPage * entrySize never exceeds it.
inline constexpr int32_t kEntryRoom = 504;
inline constexpr int16_t kNumericKeyLength = 8;
inline constexpr int32_t kHighestShortPage = 0xFFFF;
// Added to keysPerPage in the file of an index with wide children.
inline constexpr int16_t kWideChildrenMark = 0x4000;
// Where a marked index keeps the high half of a last child at offset 510.
inline constexpr int32_t kChildHighHalfOffset = 2;

int16_t PageKeyCount(const uint8_t* page) noexcept;
void SetPageKeyCount(uint8_t* page, int16_t count) noexcept;

// Entry i of a page image. Callers keep i within 0..keysPerPage, where the format puts it
// inside the image (an extra pointer at 510 reaches into the two spare bytes of a PageBuffer).
inline uint8_t* PageEntry(uint8_t* page, int16_t entrySize, int32_t i) noexcept {
  return page + kEntriesOffset + i * entrySize;
}
inline const uint8_t* PageEntry(const uint8_t* page, int16_t entrySize, int32_t i) noexcept {
  return page + kEntriesOffset + i * entrySize;
}

// The child page of an entry outside a page (one on its way into a page, or passed up by a
// build). Entries inside a page are read with ChildPage.
int32_t EntryLeftPage(const uint8_t* entry) noexcept;
int32_t EntryRecord(const uint8_t* entry) noexcept;
void SetEntryRecord(uint8_t* entry, int32_t record) noexcept;
inline const uint8_t* EntryKey(const uint8_t* entry) noexcept {
  return entry + kEntryKeyOffset;
}
inline uint8_t* EntryKey(uint8_t* entry) noexcept {
  return entry + kEntryKeyOffset;
}

// The child page of entry i (0..keyCount) of a page image; 0 in a leaf. Every reader of a
// child pointer in a page goes through here: where entry i begins at offset 510 its low half
// is there and its high half is bytes 2..3 of a marked index's page, or 0.
int32_t ChildPage(const uint8_t* page, const IndexHeader& header, int32_t i) noexcept;
// Whether the page is a leaf: its entry 0 has no child.
bool PageIsLeaf(const uint8_t* page) noexcept;
// Stores the child page of entry i. Where the entry begins at offset 510 the low half goes
// there and, in a marked index, the high half into bytes 2..3; a number above 65535 there
// marks the header (header->wideChildren), which the caller then writes. In an unmarked index
// bytes 2..3 are left as they are.
void SetChildPage(uint8_t* page, IndexHeader* header, int32_t i, int32_t child) noexcept;

// The header fields from the first 280 bytes of page 0, and the whole 512-byte page 0 from them.
void DecodeIndexHeader(const uint8_t* bytes, IndexHeader* header) noexcept;
void EncodeIndexHeader(const IndexHeader& header, uint8_t* page) noexcept;

// Header values this engine can work with: the ranges of the format, entries that fit a page
// and keys that fit an entry.
bool IndexHeaderInRange(const IndexHeader& header) noexcept;

// Entry size and keys per page of a key length.
int16_t EntrySizeFor(int16_t keyLength) noexcept;
int16_t KeysPerPageFor(int16_t entrySize) noexcept;

// Reverses the 8 key bytes of entries 0..keyCount-1 of a numeric index's page image (the
// conversion is its own inverse; on a big-endian machine it does nothing). The key count must
// already be known to lie within 0..keysPerPage.
void ConvertPage(uint8_t* page, const IndexHeader& header) noexcept;

// A native double into the 8 key bytes of a memory-form key, and back.
void StoreKeyReal(uint8_t* key, double value) noexcept;
double LoadKeyReal(const uint8_t* key) noexcept;

}  // namespace tarnwick
