// The steps of the table engine that concern a table's open indexes, gathered in one place.
// Each acts on the indexes of table number `table` (its chain from indexChain along prev
// links, or its activeIndex). A table without open indexes has nothing to do in any of them,
// and that is all they do until the index engine supplies the work for each index: no index
// can be opened before it, so every chain is empty and no table has an active index.
#pragma once

#include <cstdint>

namespace tarnwick {

// Frees the cached pages of every index of the table, so that the next index access reads
// the index file afresh (another program may have changed it).
void ReleaseIndexPositions(int16_t table) noexcept;
// Before record n is written: 0 when no unique index holds the record buffer's key for another
// record; -2 with the last error -340 when one does; -1 on any other failure.
int16_t CheckUniqueKeys(int16_t table, int32_t n) noexcept;
// After record n was written: every index gets the record buffer's key (an append), or has the
// old record's key replaced when it changed (a rewrite). 0 or -1.
int16_t UpdateRecordKeys(int16_t table, int32_t n, bool append) noexcept;
// After the records were renumbered (pack, removal): every index is built anew. 0 or -1.
int16_t RebuildTableIndexes(int16_t table) noexcept;
// Closes index n with its file and pages: 0, or -1 with -310 when n is on no table's chain or
// its file cannot be closed.
int16_t CloseIndex(int16_t index) noexcept;

// Navigation in the order of the table's active index. IndexEndRecord positions the index on
// its first (or last) entry: 0 with the entry's record number, 0 with record 0 for an empty
// index, -1 on failure. IndexSkipRecord finds the current record in the index again when the
// index lost its place, then moves n entries: 0 with the record reached, 1 when an end of the
// index came first, -1 on failure (-330 when the current record's key is not in the index).
int16_t IndexEndRecord(int16_t table, bool last, int32_t* record) noexcept;
int16_t IndexSkipRecord(int16_t table, int32_t n, int32_t* record) noexcept;

}  // namespace tarnwick
