// Pages of a table's records kept in memory across calls, so that a walk in index order, whose
// records lie scattered through the file, does not read the same stretch of the file again on
// every call.
//
// Why a kept page can be trusted. A page is read with the table's counters in the change record
// (storage/change_record.h) read just before and just after the read: it is kept only when both
// are the same and settled, with no change of this handle's own in progress. Every writer moves
// the counters before its first write and after its last, so no write of the table overlapped the
// read: the page holds the file's bytes as they were under those counters. A later call takes
// kept pages only while the counters are still those: the first time it finds them otherwise
// (anybody's change, this program's own included, or the whole-table work), every kept page goes.
// Where the table has no trusted change record (a network file system, the record forced off)
// nothing is kept and every record is read from the file as before.
//
// A page is a run of whole records: kKeptPageBytes of them, or one record when a record is longer.
// Page p (from 0) holds records p * perPage + 1 on; the page at the end of the file holds the whole
// records the read found. The pages are kept direct-mapped by page number, with room for the
// table's pages rounded up to a power of two (kKeptRecordBytesMost at most per table). It is only
// an aid: when memory for it cannot be had, records are read from the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/file_layer.h"

namespace tarnwick {

inline constexpr int32_t kKeptPageBytes = 4096;
inline constexpr int64_t kKeptRecordBytesMost = int64_t{64} << 20;

// The kept pages of a table may be used now: its change record is trusted, this handle has no
// change of its own in progress, and the counters are settled. Pages kept under other counters
// than today's are dropped first.
bool KeptRecordsUsable(int16_t table) noexcept;
// The bytes of record n among the kept pages, or nullptr. Only after KeptRecordsUsable answered
// true in the same stretch of work (no write in between).
const char* KeptRecord(int16_t table, int32_t n) noexcept;
// Reads the pages from the one holding record `first` up to the one holding record `last`
// (first <= last; as many as one read of 60 KB takes, at least one) and keeps them when nobody
// changed the table during the read. Answers the bytes of record `first` as read, with *through
// the last record that the read brought whole (records first .. *through lie one after another
// from the answer on); the answer stays good until the next call into this module for the table.
// nullptr with *through -1 when nothing was read (no memory for pages, or `onceWarm` below): the
// caller reads the file itself; nullptr with *through first - 1 when the read failed or found no
// whole record `first`, as a read of the caller's own would have. Only after KeptRecordsUsable.
// `onceWarm` (single reads): nothing is read for a table larger than the pages can hold, nor for
// the first read asked for since the pages were last emptied, so that a caller who reads one
// record between changes (go to a record, rewrite it) pays no page for it; a second read under
// the same counters begins to keep pages.
const char* ReadKeptPages(int16_t table, int32_t first, int32_t last, int32_t* through,
                          bool onceWarm) noexcept;
// Gives back the kept pages of the table's file (the table is closing).
void FreeKeptRecords(FileHandle tableFile) noexcept;

// How many records were taken from kept pages and how many pages were read, since the process
// started (for tests and benchmarks).
struct KeptRecordFigures {
  int64_t taken = 0;
  int64_t pagesRead = 0;
};
KeptRecordFigures KeptRecordReadFigures() noexcept;

}  // namespace tarnwick
