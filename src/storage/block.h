// Zero-filled memory blocks. Block sizes are signed 16-bit values as far as ZeroAlloc is
// concerned: sizes of 32,768 and more read as negative and cannot be satisfied, a limit that
// the slot pools and record buffers rely on. AllocBytes serves the few buffers that may be
// larger (long memo and record texts). Nothing here throws: a failure records -900.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick {

// A zero-filled block of `size` bytes, or nullptr with the last error -900.
void* ZeroAlloc(int16_t size) noexcept;
// A zero-filled block of any size, or nullptr with the last error -900.
void* AllocBytes(size_t size) noexcept;
// Releases a block of either kind; nullptr is ignored.
void FreeBlock(void* block) noexcept;

// Test seam: when set to n > 0, the nth allocation from now on fails (1 = the next one).
// 0 turns the seam off. Costs one branch in normal runs.
void FailNthAllocation(int32_t n) noexcept;

}  // namespace tarnwick
