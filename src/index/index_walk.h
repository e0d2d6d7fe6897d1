// A walk along an index: skips that go on, call after call, from the record the last one
// reached. In a sound index each record has one entry, so the walk's net move since it began
// is the distance between two entries, and an index of P pages holds fewer than
// P * keysPerPage entries. A walk that moves further is going round in the tree (a child pointer
// that leads back up, or to a subtree met before): it fails with -950 instead of answering
// records for ever. Moving back and forth is no walk around: only the net move counts.
//
// The walk begins anew whenever the table stands elsewhere than where the last skip left it
// (another command moved it), and whenever the index's change count moved (the file changed,
// so entries may have moved past the walk).
#pragma once

#include <cstdint>

namespace tarnwick {

// After a skip of `moved` entries from record `from` that reached record `reached`: 0, or -1
// with -950 when the walk has gone further than the index has entries.
int16_t CountWalkStep(int16_t index, int32_t from, int32_t moved, int32_t reached) noexcept;
// How many more entries a walk going on from record `from` may move in `direction` (1 or -1)
// before CountWalkStep fails it: a walk that takes many steps at once counts only as many.
int64_t WalkStepsLeft(int16_t index, int32_t from, int32_t direction) noexcept;
// After a skip that reached an end of the index or failed: the walk is over.
void EndWalk(int16_t index) noexcept;

}  // namespace tarnwick
