// The index engine's side of the steps the table engine asks of a table's open indexes
// (table/index_hooks.h): what each does. The table engine reaches them only through the table of
// steps that the index engine registers (IndexLayerHooks); index code calls them directly.
#pragma once

#include <cstdint>

#include "table/index_hooks.h"

namespace tarnwick {

// Frees the cached pages of every index of the table, so that the next index access reads
// the index file afresh (another program may have changed it).
void ReleaseIndexPositions(int16_t table) noexcept;
// Drops the positions, kept pages, walks and remembered positions of every index of the table.
void ForgetIndexReads(int16_t table) noexcept;

// Before record n is written: 0 when no unique index holds the record buffer's key for another
// record; kDuplicateRefused with the last error -340 when one does; -1 on any other failure.
// The indexes are visited newest first; the check is skipped while engine.uniqueCheck is 0.
int16_t CheckUniqueKeys(int16_t table, int32_t n) noexcept;
// After record n was written: every index, newest first, gets the record buffer's key (an
// append), or has the old record's key (from oldRecord) replaced when it changed (a rewrite);
// an index whose key did not change is not touched. Each index's position is released after
// it. 0, or -1 at the first index that failed (the older ones are left as they were).
int16_t UpdateRecordKeys(int16_t table, int32_t n, bool append) noexcept;
// After the records were renumbered (pack, removal): every index is built anew. 0 or -1.
int16_t RebuildTableIndexes(int16_t table) noexcept;
// Closes index n with its file and pages: 0, or -1 with -310 when n is on no table's chain or
// its file cannot be closed.
int16_t CloseIndex(int16_t index) noexcept;

// The file of index n.
int16_t IndexFileHandle(int16_t index) noexcept;
// Whether this program marked index n as changing and has not cleared the mark.
bool IndexLeftMarked(int16_t index) noexcept;

// Sharing an index with other programs (index/index_sharing.h).
// After the index's lock was taken in this call: re-reads the header page, takes over the root
// and page count (the key layout must not have changed) and drops the position. 0;
// kIndexLeftMidChange when the file carries the change marker; -1 with -140 (unreadable) or
// -320 (the file no longer holds this index).
int16_t PrepareIndexForCall(int16_t index) noexcept;
// Rebuilds an index left mid-change, its table locked whole. The table's record buffers,
// current record and claims are as they were afterwards. 0, or -1.
int16_t RecoverIndex(int16_t index) noexcept;
// Before record n is rewritten from the record buffer, its before-image in oldRecord: 1 when
// the key of any index changes, 0 when none does, -1 when a key cannot be computed.
int16_t KeysChange(int16_t table) noexcept;
// Whether any open index of the table is unique.
bool HasUniqueIndex(int16_t table) noexcept;
// Before a record is written from the record buffer (its before-image in oldRecord for a
// rewrite): marks every index whose key changes (all of them for an append) as changing. 0, or
// -1.
int16_t MarkChangingIndexes(int16_t table, bool append) noexcept;
// After the write and every index change succeeded: clears the marks. 0, or -1.
int16_t SettleIndexes(int16_t table) noexcept;

// Navigation in the order of the table's active index. IndexEndRecord positions the index on
// its first (or last) entry: 0 with the entry's record number, 0 with record 0 for an empty
// index, -1 on failure. IndexSkipRecord finds the current record in the index again when the
// index lost its place, then moves n entries: 0 with the record reached, 1 when an end of the
// index came first, -1 on failure (-330 when the current record's key is not in the index).
int16_t IndexEndRecord(int16_t table, bool last, int32_t* record) noexcept;
int16_t IndexSkipRecord(int16_t table, int32_t n, int32_t* record) noexcept;

// Before `count` records are appended from the record images at `images` (each the table's
// record length): 0 when no unique index holds, or would hold twice, the key of any of them;
// kDuplicateRefused with *position the first refused image (from 0) and the last error -340; -1
// on any other failure. Skipped while engine.uniqueCheck is 0.
int16_t BatchKeysRefused(int16_t table, const char* images, int32_t count,
                         int32_t* position) noexcept;

// The table of these steps, for RegisterIndexHooks.
const IndexHooks& IndexLayerHooks() noexcept;

}  // namespace tarnwick
