// Opening, finding, selecting and closing indexes, and computing an index's key of a record. Index
// numbers are index-pool items (0-based; scripts see them plus 1). CloseIndex is declared with the
// table engine's index steps (table/index_hooks.h), which call it too.
#pragma once

#include <cstdint>

#include "expr/expression.h"
#include "index/index_slot.h"

namespace tarnwick {

// Opens an existing index file for the current table (it becomes the active index). An index
// of that name already open, on any table, is answered as it is. The index number, or -1.
int16_t OpenIndex(const char* name, int16_t readOnly) noexcept;
// The index number of an open index by name (composed with ".NDX", upper-cased), or -1.
int16_t FindOpenIndex(const char* name) noexcept;
// Makes the index the current table's active index, releasing the old one's position.
int16_t SelectIndex(int16_t index) noexcept;
// 0 when the index is on the current table's chain; -1 with -320 otherwise.
int16_t CheckTableIndex(int16_t index) noexcept;
// 'C', 'N' or 'D'.
char IndexKeyType(int16_t index) noexcept;
// The index's key of `record`, the bytes of a record of the index's table: keyLength bytes of
// text, or a native double for numeric and date keys. It lies in the expression work area and
// lasts until the next evaluation. nullptr when the evaluation fails (its code stands) or a
// date cannot be converted (-515).
const uint8_t* ComputeIndexKey(int16_t index, const char* record) noexcept;
// The key that `value`, an evaluation of the index's key expression, gives; converted in place
// in the work area. As ComputeIndexKey.
const uint8_t* IndexKeyOf(int16_t index, const ExpressionValue& value) noexcept;

// Takes an index slot linked after the current table's newest index and makes it the newest;
// the file handle is -1, the position none, the names those given. The index number, or -1
// with -900 (nothing kept).
int16_t AllocateIndexSlot(const char* identity, const char* diskPath) noexcept;
// Undoes AllocateIndexSlot for a slot whose file is not open (or already closed).
void FreeIndexSlot(int16_t index) noexcept;

}  // namespace tarnwick
