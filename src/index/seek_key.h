// Key search: the current table goes to the record of a key in its active index (or, without
// one, in its newest index).
#pragma once

#include <cstdint>

namespace tarnwick {

// `value` is a NUL-terminated text for a character or date index (a date index converts the
// CCYYMMDD text to its day number: eight blanks are the blank date, any other text that is no
// valid date fails with -515), a native double for a numeric index. Answers 0 an equal key, 1 a
// key beginning with the shorter search text, 2 the first greater key (its record is read); 3
// nothing equal or greater (the buffer is blank, no current record); -1 with -240 (no current
// table), -380 (no index), -335 (the entry names no record of the table) or the search's code.
int16_t SeekKey(const void* value) noexcept;

}  // namespace tarnwick
