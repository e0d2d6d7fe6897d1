// The locks a table operation takes against other programs sharing the table's files, and the
// order they are taken in. Every lock lies in the lock area of its file (storage/file_locks.h)
// and lasts at most until the engine call ends; docs/storage.md describes the layout for
// programs that want to share the files with this engine.
//
//   table file   lock area + 0        the file: shared by a call that reads records holding no
//                                     other lock of the table; exclusive for the whole-table
//                                     work (pack, range removal, index builds,
//                                     rebuilds of damaged indexes)
//                lock area + 1        the append position: exclusive from taking an append's
//                                     record number to writing its count; the open-time size
//                                     repair; the whole-table work
//                lock area + 16 + n   record n: exclusive while it is rewritten; all records
//                                     at once (from lock area + 16 on) for the whole-table work
//   memo file    lock area + 0        exclusive while a memo is written
//   index file   lock area + 0        shared while pages are read, exclusive while changed
//
// The whole-table work takes every one of these, so each other access needs only its own: a
// call that holds any lock of the table file has the whole-table work kept out, and its record
// reads need nothing more. (An index's lock does not keep it out: a program may pack the table
// without that index open.)
//
// Locks are always taken in this order: the table's file byte, its memo, the append position,
// a record, then the table's indexes along the chain (newest first). A call that already holds
// a lock later in the order than one it still needs, or holds a lock shared that it now needs
// exclusively, first gives back every lock of the table and takes them again in order: two
// programs therefore never wait for each other in a circle, and no lock is ever converted
// while another program may be waiting to convert its own.
#pragma once

#include <cstdint>

#include "storage/file_locks.h"

namespace tarnwick {

// The table file's own lock byte and its append position (the layout above).
inline constexpr int64_t kTableFileLock = kLockAreaStart;
inline constexpr int64_t kTableAppendLock = kLockAreaStart + 1;
// An index file's lock byte.
inline constexpr int64_t kIndexFileLock = kLockAreaStart;

enum class TableAccess : uint8_t {
  kRead,       // records are read (nothing is taken when the call holds a lock of the table)
  kIndexRead,   // index pages are read (and records)
  kIndexWrite,  // index pages are changed outside a record write
  kMemoWrite,  // a memo is written (the record's own write takes its locks after)
  kAppend,     // a record is appended: its indexes change
  kRecord,     // record n is about to be rewritten: the record alone
  kRewrite,    // record n is rewritten and its indexes change
  kWhole,      // the whole table: pack, removal, index builds, recovery
};

// Takes the locks `access` needs on table number `table` (record: the record rewritten),
// waiting for other programs as long as they hold them. On the way, a pack or removal whose
// program died is undone from its journal (table_journal.h), and then indexes left mid-change by
// a program that died are rebuilt (every change marks its index first; see index_hooks.h).
// 0, or -1 with -140 (reading) or -160 (writing) when a lock cannot be had, or with -280 when a
// write finds a journal it may not undo.
int16_t LockTable(int16_t table, TableAccess access, int32_t record = 0) noexcept;
// Takes the table file's bytes of the whole-table work (file, append position, every record)
// on a handle of the table file, waiting. 0, or -1.
int16_t LockWholeTable(FileHandle tableFile) noexcept;
// Gives back every lock held on the table's files (table, memo and indexes).
void UnlockTable(int16_t table) noexcept;
// Whether the call holds record n of the table exclusively: its own byte, or every record's.
bool HoldsRecord(int16_t table, int32_t record) noexcept;
// The end of an engine call: every index of every open table lets go of its position (pages
// are only ever held under the index's lock), and every lock of the call is given back.
void EndTableCall() noexcept;

}  // namespace tarnwick
