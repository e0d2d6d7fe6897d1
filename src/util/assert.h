// TW_ASSERT: a check of an invariant of the engine's own making (never of input: bad files and
// bad arguments are answered with status codes). On in the debug and sanitizer builds, where a
// broken invariant stops the program at once with the condition and its place; compiled out of
// release builds.
#pragma once

namespace tarnwick {

[[noreturn]] void AssertionFailed(const char* condition, const char* file, int line) noexcept;

}  // namespace tarnwick

#if defined(TARNWICK_ASSERTS)
#define TW_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ::tarnwick::AssertionFailed(#condition, __FILE__, __LINE__))
#define TW_ASSERTS_ON 1
#else
#define TW_ASSERT(condition) static_cast<void>(0)
#define TW_ASSERTS_ON 0
#endif
