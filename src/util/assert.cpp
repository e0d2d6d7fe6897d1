/*
 * Reports a broken invariant on stderr, flushing it first because abort need not write out
 * buffered output.
 */
#include "util/assert.h"

#include <cstdio>
#include <cstdlib>

namespace tarnwick {

void AssertionFailed(const char* condition, const char* file, int line) noexcept {
  std::fprintf(stderr, "%s:%d: engine invariant broken: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace tarnwick
