// Resuming a walk along an index from the leaf position it had before its pages were released.
//
// Reading a record releases the position of every index of the table, so that the next step
// sees what other programs wrote meanwhile: a skip along the index finds the current record's
// entry again by a seek from the root. ResumeLeafPosition gives the same position from one read
// of the leaf page the position stood in, when that page proves that the seek would end there;
// otherwise it answers kNotResumed and the caller seeks.
#pragma once

#include <cstdint>

namespace tarnwick {

inline constexpr int16_t kResumed = 0;
inline constexpr int16_t kNotResumed = 1;

// Keeps the leaf entry of the index's position (page, entry, key, record) as the hint for the
// next ResumeLeafPosition; forgets it when the position is not on a leaf entry. Without a position,
// keeps what it has.
void RememberLeafPosition(int16_t index) noexcept;

// With no position held: when the remembered entry holds (key, record) and the skip by n would
// stay inside its leaf page, leaves the index positioned on that entry with the leaf as its
// only page, and answers kResumed. kNotResumed when anything cannot be proven (nothing is held
// then); -1 when the leaf page cannot be read (-140) or no buffer can be had (-900).
int16_t ResumeLeafPosition(int16_t index, const uint8_t* key, int32_t record, int32_t n) noexcept;

// Whether the index's position is a resumed leaf held without the pages above it (a leaf that
// is not the root): a move out of that leaf must find the position from the root first, since
// the path holds no page to climb to.
bool LeafHeldAlone(int16_t index) noexcept;

}  // namespace tarnwick
