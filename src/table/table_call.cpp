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
  // Pools exist only while the engine runs; a call that stopped it has no tables left.
  if (engine.setUpFlag == 0)
    ForEachOpenTable([](int16_t t) { IndexSteps().releaseIndexPositions(t); });
  proven = ProvenRecord{};
  tried.count = 0;
  ReleaseCallLocks(locks);
}

CallScope::CallScope(TableCall& call) noexcept
    : call_(call), outer_(engine.call), outerLocks_(engine.locks) {
  engine.call = &call;
  engine.locks = &call.locks;
}

CallScope::~CallScope() {
  call_.End();
  engine.call = outer_;
  engine.locks = outerLocks_;
}

TableCall& RunningCall() noexcept {
  TW_ASSERT(engine.call != nullptr);
  return *engine.call;
}

}  // namespace tarnwick
