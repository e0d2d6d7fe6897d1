// FNV-1a, 32-bit: the checksum of the engine's own bytes in its files (the journal, the append
// mark). It finds torn and cut writes; it is no protection against anyone who means harm.
#pragma once

#include <cstdint>

namespace tarnwick {

inline constexpr uint32_t kFnvStart = 2166136261u;

// The checksum `hash` carried on over `count` bytes (start from kFnvStart).
inline uint32_t Fnv(uint32_t hash, const uint8_t* bytes, int32_t count) noexcept {
  for (int32_t i = 0; i < count; ++i) {
    hash ^= bytes[i];
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace tarnwick
