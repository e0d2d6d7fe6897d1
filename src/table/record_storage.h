// Records of the current table: reading, writing, appending, deletion marks, the record count
// taken from the file size, removal and packing, and the table's claims.
#pragma once

#include <cstdint>
#include "storage/change_record.h"

#include "table/table_slot.h"

namespace tarnwick {

// ReadRecord's answer for a record number outside 1..count: the buffer is blank.
inline constexpr int16_t kRecordOutOfRange = 1;

int32_t RecordCount() noexcept;                     // -1 with -950/-240 on failure
int32_t TableRecordCount(int16_t number) noexcept;  // RecordCount of open table `number`
int32_t CurrentRecordNumber() noexcept;             // currentRecord when >= 1, else 0
int16_t ReadRecord(int32_t n) noexcept;             // 0 read; kRecordOutOfRange; -1 error

// Whole records of the current table read in one go, as the file held them at that instant:
// records first .. first + count - 1, one after another from `bytes` on.
struct RecordChunk {
  static constexpr int32_t kBytes = 32768;
  int32_t first = 0;
  int32_t count = 0;
  // The table's change counters just before the chunk was read (storage/change_record.h).
  ChangeCounters counters;
  char bytes[kBytes];

  bool Holds(int64_t n) const { return n >= first && n < int64_t{first} + count; }
};
// Records the chunk has room for (at least one: a record is shorter than 32,768 bytes).
int32_t RecordChunkCapacity() noexcept;
// ReadRecord(n) whose one read brings neighbours along: the chunk is filled with the records
// from n on (backwards: the records up to n), as many as it has room for and the file holds,
// and record n is taken from it. Everything else, failures included, is ReadRecord's.
int16_t ReadRecordAhead(int32_t n, bool backwards, RecordChunk* chunk) noexcept;
// ReadRecord(n) for a record the chunk holds (read in this engine call), with no read of its
// own: the same current record, record buffer, claim and proof of a record read under its lock.
// Answers 0.
int16_t ReadRecordFromChunk(const RecordChunk& chunk, int32_t n) noexcept;
// Records numbers[0..count) of the current table, read under its lock into images (each the
// record length, in the order given) with one read for each run of records that fits 60 KB: the
// records an index names, read together. Nothing of the table's state (current record, buffers)
// changes. 0, or -1 with -335 when a number lies outside the records the file holds, -140 when
// a read fails, -900 when no memory.
int16_t ReadRecordsByNumber(const int32_t* numbers, int32_t count, char* images) noexcept;
int16_t WriteRecord(int32_t n) noexcept;
// Ends the table's file after its first `count` records: its length set to them and the 0x1A
// after them written (and flushed). False when the file cannot be set so. The caller holds the
// append position or the whole table.
bool EndFileAfter(const TableSlot* table,
                  int32_t count) noexcept;  // out of range appends; -2 duplicate unique key
// Before record n is read to be changed and written back within the call: locks it against
// other programs' rewrites from the read on, so that none is lost in between. 0, or -1.
int16_t LockRecordForRewrite(int32_t n) noexcept;
// Forgets the record proven by a read under its lock (see record_storage.cpp) of table number
// `table` (-1: of every table): its lock is given back, or the call ends.
void ForgetProvenRecord(int16_t table) noexcept;
int16_t DeleteRecord(int32_t n) noexcept;
int16_t RecallRecord(int32_t n) noexcept;
int16_t IsDeleted() noexcept;
int16_t PackTable() noexcept;
int16_t RemoveRecords(int32_t first, int32_t last) noexcept;
int16_t SetRecordCount(int32_t count) noexcept;

}  // namespace tarnwick
