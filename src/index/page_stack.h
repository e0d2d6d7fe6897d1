// The position stack of an index: the PageBuffers from its root page down to its current page,
// chained through the page pool's links (poolPrev toward the root). Only this path is ever in
// memory; every descent reads the page it enters from the file, and a changed page is written
// at once. The position of the index is the current entry of the deepest buffer (topPage).
//
// Everything read from a file is checked before use: a child page number must lie within
// 1..pageCount-1, a page's key count within 0..keysPerPage, and a descent never goes deeper
// than kMaxTreeDepth levels, so a damaged file (child pointers in a cycle included) answers an
// error instead of looping or reading outside a page.
#pragma once

#include <cstdint>

#include "index/index_slot.h"

namespace tarnwick {

// No sound tree gets near this height: each level multiplies the entries by at least two, and a
// table holds fewer than 2^31 records.
inline constexpr int16_t kMaxTreeDepth = 40;

// Results of PushChildPage and PopPage besides a buffer number (all negative, each distinct).
inline constexpr int16_t kNoChild = -1;     // the current entry leads to no page: a leaf
inline constexpr int16_t kStackError = -2;  // the stack is broken or a page could not be read
inline constexpr int16_t kAtRoot = -3;      // only the root is on the stack: nothing popped

// The current entry of the top buffer, or nullptr without a position or when the current entry
// lies outside 0..keyCount (in an inner page entry keyCount is the extra pointer).
uint8_t* IndexCurrentEntry(int16_t index) noexcept;
// The top buffer, or nullptr without a position.
PageBuffer* TopBuffer(int16_t index) noexcept;
// Whether the top buffer (which must exist) holds a leaf page.
bool IsLeafPage(int16_t index) noexcept;
// Reads the child of the current entry (the root without a position) into a new top buffer,
// positioned on its first entry (direction < 0) or on its last (a leaf) or its extra pointer
// (an inner page). The new buffer number; kNoChild when the current entry has no child;
// kStackError when the page cannot be read (-140), is damaged (-950) or no buffer can be had
// (-900). After a failed or damaged read the index has no position any more.
int16_t PushChildPage(int16_t index, int16_t direction) noexcept;
// Drops the top buffer. The new topPage; kAtRoot (nothing changed) when the top is the root;
// kStackError without a stack.
int16_t PopPage(int16_t index) noexcept;
// Writes the top buffer's page, or the header page from the slot. 0, or -1 with -160.
int16_t WriteTopPage(int16_t index) noexcept;
int16_t WriteIndexHeader(int16_t index) noexcept;
// Frees the position stack of the index (-1: of every index of the current table). Always 0.
int16_t ReleaseIndexPosition(int16_t index) noexcept;
// MoveInPage: moves the top buffer's current entry by n within the page: an inner page allows
// 0..keyCount, a leaf 0..keyCount-1. Answers the entries actually moved (same sign as n).
// Callers use +-9999 to go to the last or first entry.
int32_t MoveInPage(int16_t index, int32_t n) noexcept;

}  // namespace tarnwick
