// The causes of a refused key: which key, in which index.
#pragma once

#include <cstdint>

namespace tarnwick {

// Records -340 with the key (memory form, of the index's type) and the index file:
// duplicate key "SMITH" in unique index "NAMES.NDX". Answers -340.
int16_t RecordDuplicateKey(int16_t index, const uint8_t* key) noexcept;

}  // namespace tarnwick
