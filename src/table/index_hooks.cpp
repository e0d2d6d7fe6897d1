#include "table/index_hooks.h"

#include "storage/engine_variables.h"

namespace tarnwick {

namespace {

// The steps of an engine without an index layer: no table has an index, so there is nothing to
// keep up, check or rebuild.
const IndexHooks kNoIndexes = {
    [](int16_t) noexcept {},
    [](int16_t, int32_t) noexcept -> int16_t { return kSuccess; },
    [](int16_t, int32_t, bool) noexcept -> int16_t { return kSuccess; },
    [](int16_t) noexcept -> int16_t { return kSuccess; },
    [](int16_t) noexcept -> int16_t { return Fail(kBadIndexNumber); },
    [](int16_t) noexcept -> int16_t { return -1; },
    [](int16_t) noexcept -> int16_t { return kSuccess; },
    [](int16_t) noexcept -> int16_t { return kSuccess; },
    [](int16_t) noexcept -> int16_t { return 0; },
    [](int16_t) noexcept { return false; },
    [](int16_t, bool) noexcept -> int16_t { return kSuccess; },
    [](int16_t) noexcept -> int16_t { return kSuccess; },
    [](int16_t, bool, int32_t*) noexcept -> int16_t { return Fail(kNoIndex); },
    [](int16_t, int32_t, int32_t*) noexcept -> int16_t { return Fail(kNoIndex); },
    [](int16_t, int32_t, int32_t, int32_t*, int32_t* count) noexcept -> int16_t {
      *count = 0;
      return Fail(kNoIndex);
    },
    [](int16_t, const char*, int32_t, int32_t*) noexcept -> int16_t { return kSuccess; },
    [](int16_t) noexcept {},
    [](int16_t) noexcept { return false; },
};

}  // namespace

// Process-wide: set by the engine's start, the same for every host.
const IndexHooks* registeredIndexHooks = &kNoIndexes;

void RegisterIndexHooks(const IndexHooks& hooks) noexcept {
  registeredIndexHooks = &hooks;
}

}  // namespace tarnwick
