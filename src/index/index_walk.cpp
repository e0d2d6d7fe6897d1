#include "index/index_walk.h"

#include "index/index_slot.h"
#include "storage/engine_variables.h"

namespace tarnwick {

int16_t CountWalkStep(int16_t index, int32_t from, int32_t moved, int32_t reached) noexcept {
  IndexSlot* slot = IndexAt(index);
  auto& walk = slot->walk;
  const bool goesOn =
      walk.record != 0 && walk.record == from && walk.changeCount == slot->changeCount;
  walk.steps = (goesOn ? walk.steps : 0) + moved;
  walk.record = reached;
  walk.changeCount = slot->changeCount;
  const int64_t entriesMost = int64_t{slot->header.pageCount} * slot->header.keysPerPage;
  if (walk.steps <= entriesMost && walk.steps >= -entriesMost) return kSuccess;
  walk.record = 0;
  RecordError(kInternalError);
  return kFailed;
}

void EndWalk(int16_t index) noexcept {
  IndexAt(index)->walk.record = 0;
}

}  // namespace tarnwick
