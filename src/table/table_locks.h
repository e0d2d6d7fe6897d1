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
//                lock area + 2        a table open for writing: shared by every read-write open
//                                     for as long as the table stays open (outside every call);
//                                     taken exclusive without waiting, under the append
//                                     position, by an open or close that wants to know whether
//                                     it is the table's only writer (append_mark.h)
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
#include "table/table_call.h"

namespace tarnwick {

// The table file's own lock byte and its append position (the layout above).
inline constexpr int64_t kTableFileLock = kLockAreaStart;
inline constexpr int64_t kTableAppendLock = kLockAreaStart + 1;
// Held shared by every read-write open of the table while it is open; nobody ever waits for it.
inline constexpr int64_t kTableOpenLock = kLockAreaStart + 2;
// A memo file's lock byte.
inline constexpr int64_t kMemoFileLock = kLockAreaStart;
// An index file's lock byte.
inline constexpr int64_t kIndexFileLock = kLockAreaStart;

enum class TableAccess : uint8_t {
  kRead,            // records are read (nothing is taken when the call holds a lock of the table)
  kIndexRead,       // index pages are read (and records)
  kIndexWrite,      // index pages are changed outside a record write
  kMemoWrite,       // a memo is written (the record's own write takes its locks after)
  kAppend,          // a record is appended: its indexes change
  kAppendPosition,  // the append position alone: the header's count and append mark
  kAppendMemos,     // records are appended with memos: the memo file, then as kAppend
  kRecord,          // record n is about to be rewritten: the record alone
  kRewrite,         // record n is rewritten and its indexes change
  kWhole,           // the whole table: pack, removal, index builds, recovery
};

// LockTable's answer when the table needs recovery before the access can go on: a pack or
// removal whose program died left its journal, or an index was left mid-change by a program that
// died (every change marks its index first). Every lock of the table has been given back then,
// and call.recovery says what was found; the call's owner runs that recovery (table_recovery.h)
// and asks for the locks again.
inline constexpr int16_t kRecoveryNeeded = 1;

// Takes the locks `access` needs on table number `table` (record: the record rewritten), in the
// order above, waiting for other programs as long as they hold them. Taking a lock that comes
// earlier in the order than one held, or a stronger mode of a held one, gives back every lock of
// the table first: call.lockRestarts counts those moments, and the proven record is dropped from
// the call with them, so a caller that worked something out under the earlier locks can tell.
// 0; kRecoveryNeeded; or -1 with -140 (reading) or -160 (writing) when a lock cannot be had, or
// with -280 when a write finds a journal that this call tried and failed to undo.
int16_t LockTable(TableCall& call, int16_t table, TableAccess access, int32_t record = 0) noexcept;
// Takes the table file's bytes of the whole-table work (file, append position, every record)
// on a handle of the table file, waiting. 0, or -1.
int16_t LockWholeTable(CallLocks& locks, FileHandle tableFile) noexcept;
// Gives back every lock held on the table's files (table, memo and indexes); the proven record
// and the index positions of the table go with them.
void UnlockTable(TableCall& call, int16_t table) noexcept;
// Whether the call holds record n of the table exclusively: its own byte, or every record's.
bool HoldsRecord(const TableCall& call, int16_t table, int32_t record) noexcept;
// Whether the call holds the whole table (the file byte and every record, exclusively).
bool HoldsWholeTable(const TableCall& call, int16_t table) noexcept;
// Whether the call holds the table's append position exclusively.
bool HoldsAppend(const TableCall& call, int16_t table) noexcept;

}  // namespace tarnwick
