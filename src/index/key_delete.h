// Removing keys from an index. Pages are never merged or freed: a page that loses its last
// entry is dropped from its parent and left unreachable in the file, the page count never
// decreases, and the keys of inner entries are not lowered when the largest key below them
// goes. An emptied root becomes an empty leaf. The header never changes.
#pragma once

#include <cstdint>

namespace tarnwick {

// Removes the current entry of the top page from the page image (the page is not written).
// 0 when the page has become empty; otherwise the keys left (a leaf) or the children left (an
// inner page); -1 without a position.
int16_t DeleteCurrentEntry(int16_t index) noexcept;
// Removes the entry of the key and record. 0 deleted; 1 no such entry; -1 (-140, -160, -950).
int16_t DeleteKey(int16_t index, const uint8_t* key, int32_t record) noexcept;

}  // namespace tarnwick
