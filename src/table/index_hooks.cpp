#include "table/index_hooks.h"

#include "host/engine_state.h"
#include "table/table_slot.h"

namespace tarnwick {

namespace {

bool HasIndexes(int16_t table) {
  return TableAt(table)->indexChain >= 0;
}

// An index on a chain that no index engine serves: the slot is not one this build can act on.
int16_t Unserved() {
  RecordError(kInternalError);
  return kFailed;
}

}  // namespace

void ReleaseIndexPositions(int16_t) noexcept {}

int16_t CheckUniqueKeys(int16_t table, int32_t) noexcept {
  return HasIndexes(table) ? Unserved() : static_cast<int16_t>(kSuccess);
}

int16_t UpdateRecordKeys(int16_t table, int32_t, bool) noexcept {
  return HasIndexes(table) ? Unserved() : static_cast<int16_t>(kSuccess);
}

int16_t RebuildIndexes(int16_t table) noexcept {
  return HasIndexes(table) ? Unserved() : static_cast<int16_t>(kSuccess);
}

int16_t CloseIndex(int16_t) noexcept {
  // No index number is on any table's chain.
  RecordError(kBadIndexNumber);
  return kFailed;
}

int16_t IndexEndRecord(int16_t, bool, int32_t* record) noexcept {
  *record = 0;
  return Unserved();
}

int16_t IndexSkipRecord(int16_t, int32_t, int32_t* record) noexcept {
  *record = 0;
  return Unserved();
}

}  // namespace tarnwick
