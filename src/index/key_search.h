// Positioning an open index and moving through it in key order. Everything works on the
// position stack (page_stack.h) and reads pages as it descends; nothing here writes.
//
// Search keys have the form of the index's keys: for a character index a NUL-terminated text,
// compared over its length but at most keyLength (a shorter text is a prefix search, nothing is
// padded); for a numeric or date index a native 8-byte double.
#pragma once

#include <cstdint>

namespace tarnwick {

// Seek results.
inline constexpr int16_t kKeyFound = 0;      // an equal key: the first such entry
inline constexpr int16_t kPrefixFound = 1;   // a key beginning with the shorter search text
inline constexpr int16_t kGreaterFound = 2;  // no such key: the first greater entry
inline constexpr int16_t kPastAll = 3;       // no such key and nothing greater in the leaf

// Below 0, 0, above 0 as key a sorts before, with, after key b (both full keys of the index).
int16_t CompareKeys(int16_t index, const void* a, const void* b) noexcept;
// Binary search of the top page (the root is read first without a position) for the leftmost
// entry not smaller than the key. A seek result for that page, or -1.
int16_t SearchPage(int16_t index, const void* key) noexcept;
// A seek result from the root down to a leaf, or -1 (the position is then unusable). When the
// leaf reached holds no key as great as the search key (after deletions the keys in inner
// pages may be larger than what is left below them), the answer comes from the first entry of
// the next leaf: 3 only when no entry of the index is equal or greater.
int16_t IndexSeek(int16_t index, const void* key) noexcept;
// To the first or last entry: 0; 3 for an empty index; -1 on a read error.
int16_t IndexFirst(int16_t index) noexcept;
int16_t IndexLast(int16_t index) noexcept;
// Moves n entries (n != 0): n when the whole move was made, fewer (same sign) when an end came
// first, 0 for an empty index, -n on failure.
int32_t IndexSkip(int16_t index, int32_t n) noexcept;
// Positions on the entry of the key and record: 0 found; 1 the key is present but not with that
// record (the position is on the first entry after the equal keys); 2 or 3 as IndexSeek; -1.
int16_t IndexFindEntry(int16_t index, const void* key, int32_t record) noexcept;

}  // namespace tarnwick
