// Inserting keys into an index: the page-level insertion with its splits, and the key-level
// insertion that finds the place of a key and record. Every changed page is written at once,
// and the header when the root or the page count changed. Afterwards the position of the index
// is not meaningful (it may stand in an inner page, or be gone): the next traversal starts with
// a seek, IndexFirst or IndexLast.
#pragma once

#include <cstdint>

namespace tarnwick {

// InsertKey results besides 0 (inserted) and -1.
inline constexpr int16_t kKeyHeldByOther = 1;  // a unique index lists the key for another record
inline constexpr int16_t kEntryExists = 2;     // the key is already listed for this record

// Inserts an entry (entrySize bytes in memory form: leftPage, recordNumber, key) into the top
// page in front of its current entry, splitting full pages up to the root. 0, or -1 (-160 a
// page write; -300 a page number that the last child of a full page cannot hold; -900, -950).
int16_t InsertEntry(int16_t index, const uint8_t* entry) noexcept;
// Lists the key (as ComputeIndexKey gives it) for the record, after every entry with an equal
// key. 0, kKeyHeldByOther, kEntryExists, or -1.
int16_t InsertKey(int16_t index, const uint8_t* key, int32_t record) noexcept;

}  // namespace tarnwick
