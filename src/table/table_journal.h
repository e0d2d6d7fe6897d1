// The journal that makes packing, range removal and memo compaction all-or-nothing.
//
// Pack and removal move records up in place and then cut the file. Before the first byte of the
// table is overwritten, the bytes from the first record that changes to the end of the file, and
// the first 12 bytes of the header (the record count among them), are copied to a journal file
// beside the table, named after the table's file with "-journal" added, flushed, and its folder
// flushed. The journal is deleted once the records are moved, the count written and the file cut
// (before the indexes are rebuilt: a rebuild interrupted later is found by the index's own change
// marker). Whoever opens the table next and finds a journal puts the saved bytes back, restores
// the 12 header bytes and the old length, and deletes it: the table is exactly as it was before
// the operation. A journal whose checksum does not hold was interrupted while being written,
// before any byte of the table changed, and is simply deleted.
//
// A memo compaction (memo_compaction.h) keeps a journal of the second kind, told by its magic:
// it saves the records whose memo fields will point into a new memo file, which lies complete
// beside the table under the table's file name with "-compact" added until it is renamed over
// the old memo file. Its recovery asks which memo file the saved bytes belong to: while the new
// file still lies under its own name, the rename never happened and the saved bytes go back (the
// table points into the old memo file again) and the new file is deleted; once it is gone, the
// rename happened after the table's new pointers reached the disk, and they stand: the journal
// is only deleted.
//
// Journal layout (integers little-endian):
//   0   8  "TWJOURN1" (pack, removal) or "TWJOURN2" (memo compaction)
//   8   4  length of the table file before the operation
//  12   4  offset of the saved bytes in the table file
//  16   4  number of saved bytes
//  20  12  bytes 0..11 of the table file before the operation
//  32   4  FNV-1a checksum of bytes 0..31 (this field taken as zero) and of the saved bytes
//  36  ..  the saved bytes
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/file_locks.h"
#include "table/table_call.h"
#include "table/table_slot.h"

namespace tarnwick {

enum class JournalKind : uint8_t {
  kMoveRecords,     // pack, range removal: undone whenever found
  kMemoCompaction,  // undone only while the new memo file has not replaced the old one
};

// The name the new memo file of a compaction has beside the table until it replaces the old one
// (the table file's path with "-compact" added). False when it does not fit `size` bytes.
bool CompactedMemoPath(const char* tablePath, char* destination, size_t size) noexcept;

// Saves the bytes of table number `number` from `firstChanged` to the end of the file into a new
// journal, which the call's `open` keeps until it is ended or abandoned (the caller holds the
// whole table; a call keeps one journal at a time). 0, or -1 with -160.
int16_t BeginTableJournal(CallJournal& open, int16_t number, TableSlot* table, int32_t firstChanged,
                          JournalKind kind = JournalKind::kMoveRecords) noexcept;
// The operation is complete: the journal goes. 0 (also when there is none), or -1 with -160
// when it cannot be deleted (the next open would undo the operation).
int16_t EndTableJournal(CallJournal& open, int16_t number) noexcept;
// The operation failed: the saved bytes go back through the table's own handle (still locked
// whole), as recovery would put them back (a compaction's new memo file is deleted), and the
// journal goes. 0 (also when there is none), or -1 (the journal stays for the
// next open).
int16_t AbandonTableJournal(CallJournal& open, int16_t number, TableSlot* table) noexcept;
// At open, before anything is read: a journal left by an operation that never finished is rolled
// back through a read-write handle of the open's own, under the whole-table lock. 0 when there
// was nothing to do or the table was restored; -1 with -280 when a journal is there and cannot
// be applied.
int16_t RecoverTableJournal(CallLocks& locks, const char* tablePath) noexcept;
// Whether a journal lies beside the table file.
bool TableJournalPresent(const char* tablePath) noexcept;
// Deletes the journal of a table file that was just created in place of an older one.
void DiscardTableJournal(const char* tablePath) noexcept;

}  // namespace tarnwick
