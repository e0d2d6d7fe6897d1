// Moving the current table to its first or last record, or n records on, in the order of its
// active index when it has one and in record-number order otherwise. Every move ends with the
// record read into the record buffer. Deleted records are visited like any other.
//
// Codes: 0 positioned on a record; 1 a backward skip stopped at the first record (which is
// read); 3 no record (empty table or index, or past the last record: the buffer is blank and
// the current record is -1); -1 error with the last error set (-240 without a current table).
#pragma once

#include <cstdint>

#include "table/record_storage.h"

namespace tarnwick {

inline constexpr int16_t kPositioned = 0;
inline constexpr int16_t kStoppedAtTop = 1;
inline constexpr int16_t kNoRecord = 3;

int16_t GoTop() noexcept;
int16_t GoBottom() noexcept;
// From the current record; with none yet (0) from the first record, and past the end (-1) from
// the last record counted as one step, so that Skip(-1) lands on the last record.
int16_t Skip(int32_t n) noexcept;

// Skip(1) or Skip(-1) over and over within one engine call, for a caller that looks at every
// record it passes (the record filter). Each Step is that Skip, answers what it answers and
// leaves the table as it does (current record, record buffer, claim), except that without an
// active index a record read brings the records after it (backwards: before it) along in the
// same read, and the steps onto those take them from there: passing a record then costs no
// read and no size query of its own. Whatever the read found is the file at that instant; a
// step beyond it is an ordinary Skip again. The stepper lives no longer than the call.
class RecordStepper {
 public:
  explicit RecordStepper(int32_t step) noexcept : step_(step < 0 ? -1 : 1) {}
  int16_t Step() noexcept;

 private:
  int32_t step_;
  RecordChunk chunk_;
};

}  // namespace tarnwick
