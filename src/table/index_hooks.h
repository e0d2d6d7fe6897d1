// What the table engine asks of a table's open indexes when it reads, writes, renumbers, locks
// and closes records: a table of steps that this layer declares and the index engine fills in
// and registers when the engine starts (index/record_hooks.h says what each step does), so that
// the table layer calls nothing above it. Until a table is registered, a table has no indexes,
// and every step has nothing to do.
//
// Each acts on the indexes of table number `table` (its chain from indexChain along prev
// links, or its activeIndex); keys are computed from that table's working record and
// before-image.
#pragma once

#include <cstdint>

namespace tarnwick {

// checkUniqueKeys's answer for a refused duplicate, which WriteRecord passes on.
inline constexpr int16_t kDuplicateRefused = -2;
// prepareIndexForCall's answer for an index left mid-change.
inline constexpr int16_t kIndexLeftMidChange = 1;

struct IndexHooks {
  void (*releaseIndexPositions)(int16_t table) noexcept;
  int16_t (*checkUniqueKeys)(int16_t table, int32_t n) noexcept;
  int16_t (*updateRecordKeys)(int16_t table, int32_t n, bool append) noexcept;
  int16_t (*rebuildTableIndexes)(int16_t table) noexcept;
  int16_t (*closeIndex)(int16_t index) noexcept;
  int16_t (*indexFileHandle)(int16_t index) noexcept;
  int16_t (*prepareIndexForCall)(int16_t index) noexcept;
  int16_t (*recoverIndex)(int16_t index) noexcept;
  int16_t (*keysChange)(int16_t table) noexcept;
  bool (*hasUniqueIndex)(int16_t table) noexcept;
  int16_t (*markChangingIndexes)(int16_t table, bool append) noexcept;
  int16_t (*settleIndexes)(int16_t table) noexcept;
  int16_t (*indexEndRecord)(int16_t table, bool last, int32_t* record) noexcept;
  int16_t (*indexSkipRecord)(int16_t table, int32_t n, int32_t* record) noexcept;
  // `most` indexSkipRecord(table, step) one after another, the table's current record set to each
  // record reached in turn, into records[0..*count): stops at the first that does not answer 0,
  // and answers what it answered (0 when all were made).
  int16_t (*indexWalkRecords)(int16_t table, int32_t step, int32_t most, int32_t* records,
                              int32_t* count) noexcept;
  int16_t (*batchKeysRefused)(int16_t table, const char* images, int32_t count,
                              int32_t* position) noexcept;
  // Drops every position, kept page and walk of the table's indexes (after reads that may have
  // met a page in the middle of another program's change).
  void (*forgetIndexReads)(int16_t table) noexcept;
  // Whether this program marked the index as changing and has not cleared the mark (a change of
  // its own that failed): its header and pages in memory may differ from the file's until the
  // next lock of it reads the file again.
  bool (*indexLeftMarked)(int16_t index) noexcept;
};

// Makes `hooks` the table of steps (process-wide: the same for every host; the index engine's
// registration at start is the only one).
void RegisterIndexHooks(const IndexHooks& hooks) noexcept;
// The registered table of steps (read inline: every record read and write asks).
extern const IndexHooks* registeredIndexHooks;
inline const IndexHooks& IndexSteps() noexcept {
  return *registeredIndexHooks;
}

}  // namespace tarnwick
