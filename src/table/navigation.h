// Moving the current table to its first or last record, or n records on, in the order of its
// active index when it has one and in record-number order otherwise. Every move ends with the
// record read into the record buffer. Deleted records are visited like any other.
//
// Codes: 0 positioned on a record; 1 a backward skip stopped at the first record (which is
// read); 3 no record (empty table or index, or past the last record: the buffer is blank and
// the current record is -1); -1 error with the last error set (-240 without a current table).
#pragma once

#include <cstdint>

namespace tarnwick {

inline constexpr int16_t kPositioned = 0;
inline constexpr int16_t kStoppedAtTop = 1;
inline constexpr int16_t kNoRecord = 3;

int16_t GoTop() noexcept;
int16_t GoBottom() noexcept;
// From the current record; with none yet (0) from the first record, and past the end (-1) from
// the last record counted as one step, so that Skip(-1) lands on the last record.
int16_t Skip(int32_t n) noexcept;

}  // namespace tarnwick
