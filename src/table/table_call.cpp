#include "table/table_call.h"

#include "storage/engine_variables.h"
#include "table/index_hooks.h"
#include "table/table_chains.h"
#include "util/assert.h"

namespace tarnwick {

bool CallSet::Visit(int16_t n) noexcept {
  if (Contains(n)) return true;
  if (count < kCapacity) items[count++] = n;
  return false;
}

bool CallSet::Contains(int16_t n) const noexcept {
  for (int i = 0; i < count; ++i) {
    if (items[i] == n) return true;
  }
  return false;
}

void TableCall::End() noexcept {
  // A call that never ran as the engine's (a command that needs no engine) has nothing to end.
  if (!started) return;
  ForEachOpenTable([](int16_t t) { IndexSteps().releaseIndexPositions(t); });
  proven = ProvenRecord{};
  headerTail = HeaderTailProof{};
  tried.count = 0;
  ReleaseCallLocks(locks);
}

TableCall& RunningCall() noexcept {
  TW_ASSERT(engine.call != nullptr);
  return *engine.call;
}

}  // namespace tarnwick
