/*
 * Keeps the net skip distance in the index's slot; one test of whether the walk goes on serves
 * both the counting and the remaining budget.
 */
#include "index/index_walk.h"

#include "index/index_slot.h"
#include "storage/engine_variables.h"

namespace tarnwick {

namespace {

bool GoesOn(const IndexSlot* slot, int32_t from) {
  return slot->walk.record != 0 && slot->walk.record == from &&
         slot->walk.changeCount == slot->changeCount;
}

int64_t EntriesMost(const IndexSlot* slot) {
  // Widened before multiplying, since the product can exceed 32 bits.
  return int64_t{slot->header.pageCount} * slot->header.keysPerPage;
}

}  // namespace

int16_t CountWalkStep(int16_t index, int32_t from, int32_t moved, int32_t reached) noexcept {
  IndexSlot* slot = IndexAt(index);
  auto& walk = slot->walk;
  walk.steps = (GoesOn(slot, from) ? walk.steps : 0) + moved;
  walk.record = reached;
  walk.changeCount = slot->changeCount;
  const int64_t entriesMost = EntriesMost(slot);
  if (walk.steps <= entriesMost && walk.steps >= -entriesMost) return kSuccess;
  // With the walk forgotten, the next skip counts from zero instead of failing again.
  walk.record = 0;
  RecordError(kInternalError);
  return kFailed;
}

int64_t WalkStepsLeft(int16_t index, int32_t from, int32_t direction) noexcept {
  const IndexSlot* slot = IndexAt(index);
  const int64_t steps = GoesOn(slot, from) ? slot->walk.steps : 0;
  // With 3 pages of 4 keys and 5 net steps forward, 7 remain forward but 17 backward.
  const int64_t left = EntriesMost(slot) - steps * direction;
  return left > 0 ? left : 0;
}

void EndWalk(int16_t index) noexcept {
  IndexAt(index)->walk.record = 0;
}

}  // namespace tarnwick
