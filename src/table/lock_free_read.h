// Reads that take no lock: a seek, a skip or a go-to made while the change record
// (storage/change_record.h) says that nobody changed the table or any of its indexes since this
// program last proved them. The counters of every file are read first, the records and pages are
// read (the kept ones where they are proven) with no lock taken, and the counters are read again:
// the answer stands only when nothing moved and no change was in progress meanwhile, since every
// writer moves them before its first write. Otherwise the table is put back as it was before the
// attempt (its current and claimed record, its working record, the positions and kept pages of its
// indexes) and the read is made again, a few times, then under the locks as ever.
//
// Only a plain read takes part: a table with a filter, or any lock the read would ask for beyond
// the table's reading ones, and the attempt gives way to the locked read. A table's memo file
// needs no counters of its own: a memo write never changes a block a record points to (it takes
// new blocks, then rewrites the record, which moves the table's counters), and the compaction
// that rewrites the memo file moves the table's structure pair.
#pragma once

#include <cstdint>

#include "storage/change_record.h"
#include "storage/engine_variables.h"
#include "table/table_call.h"

namespace tarnwick {

inline constexpr int kLockFreeTries = 3;

// What an attempt saw at its start and what it may have to put back.
struct LockFreeStart {
  static constexpr int kMaxIndexes = kChangeIndexEntries;
  ChangeCounters table;
  ChangeCounters indexes[kMaxIndexes];
  int indexCount = 0;
  int32_t currentRecord = 0;
  int32_t lockedRecord = 0;
  int16_t lockState = 0;
  int16_t lastError = 0;
  char* working = nullptr;  // a copy of the working record: `room` or a block of its own
  char room[512];
};

// Whether an attempt may begin on the table; it has then begun (LockTable answers the table's
// reads without locks until EndLockFreeRead).
bool BeginLockFreeRead(TableCall& call, int16_t table, LockFreeStart* start) noexcept;
// Ends the attempt: true when its reads stand; otherwise the table is put back as it was at the
// start (call.lockFreeSpoiled then tells whether the attempt asked for a lock).
bool EndLockFreeRead(TableCall& call, int16_t table, LockFreeStart* start) noexcept;
// How many attempts stood and how many were made again, since the process started (for tests
// and benchmarks).
struct LockFreeFigures {
  int64_t accepted = 0;
  int64_t refused = 0;
};
LockFreeFigures LockFreeReadFigures() noexcept;

// Runs `read` (answering a status) without locks where it may, else as ever.
template <class Read>
int16_t ReadWithoutLocks(TableCall& call, int16_t table, Read read) {
  for (int attempt = 0; attempt < kLockFreeTries; ++attempt) {
    LockFreeStart start;
    if (!BeginLockFreeRead(call, table, &start)) break;
    const int16_t answer = read();
    if (EndLockFreeRead(call, table, &start)) return answer;
    // It needed a lock: so would the next attempt.
    if (call.lockFreeSpoiled) break;
  }
  return read();
}

}  // namespace tarnwick
