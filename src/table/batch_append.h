// Appending many records in one durable step.
//
// A batch is a run of record images built beforehand (each the table's record length, the
// deletion flag first) and the memo texts some of them carry. AppendBatch takes the memo file (when
// there are memos), the append position and every index of the table, and then:
//
//   1. refuses the whole batch, writing nothing, when a unique index holds or would hold twice the
//      key of any record (*refused: the first such image);
//   2. writes the memo texts into new blocks at the end of the memo file, its first block's
//      next-free number after them, and flushes the memo file once; the images get the blocks;
//   3. marks every index as changing (each marker written and flushed);
//   4. sets the batch mark, byte 14 of the header, to 1 and flushes: from here until step 6 the
//      file may hold records past its count that nobody acknowledged;
//   5. writes every record and the end-of-file byte after them in one write, and flushes;
//   6. writes the new count, clears the batch mark and the append mark in one write (bytes 4 to
//      27), and flushes;
//   7. inserts every record's key into every index, the pages written under the markers, and
//      settles each index (its pages flushed once, its marker cleared).
//
// What a crash leaves: before 6, the batch mark, which the next read-write open takes as the sign
// that records past the count were never acknowledged: it cuts them and clears the mark; the
// marked indexes are rebuilt by the next call that locks them (from the table without the batch).
// From 6 on, the whole batch, and marked indexes rebuilt with it. Memo blocks written for a batch
// that did not complete are left unused (compaction reclaims them). A failure (a full disk)
// before 6 puts back what the batch wrote (the count and the file's length as they were; the
// indexes, unchanged, lose their markers) and answers -1; from 6 on the records stand and the
// answer is success, an index that could not be changed staying marked for the next call to
// rebuild. The mark is also found by programs that already have the table open: whoever takes
// the append position next cuts the dead batch first (CutDeadBatch, a recovery step).
#pragma once

#include <cstdint>

#include "table/table_call.h"

namespace tarnwick {

// A memo text of the batch: image `image` (from 0), field `field`.
struct BatchMemo {
  int32_t image;
  int16_t field;
  const char* text;
  int32_t length;
};

struct RecordBatch {
  char* images;  // count images, one after the other
  int32_t count;
  const BatchMemo* memos;
  int32_t memoCount;
};

// The batch mark is header byte 14 (kBatchMarkOffset, table_format.h); cutting a batch that died
// is a step of recovery (table_recovery.h).

// Appends the batch to table `table` (the current table). 0 with *first the number of the first
// record appended; kDuplicateRefused with *refused and the last error -340 (nothing written); -1
// with the last error.
int16_t AppendBatch(TableCall& call, int16_t table, RecordBatch& batch, int32_t* first,
                    int32_t* refused) noexcept;

}  // namespace tarnwick
