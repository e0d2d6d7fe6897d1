#include "script/interrupt.h"

#include <atomic>

namespace tarnwick::script {

namespace {

// Lock-free so that a signal handler may set it.
std::atomic<bool> interruptRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void RequestInterrupt() noexcept {
  interruptRequested.store(true, std::memory_order_relaxed);
}

bool TakeInterrupt() noexcept {
  return interruptRequested.exchange(false, std::memory_order_relaxed);
}

void ClearInterrupt() noexcept {
  interruptRequested.store(false, std::memory_order_relaxed);
}

}  // namespace tarnwick::script
