// Field accessors over the current table's record buffer, and the field cipher. Nothing here
// touches the file: a changed record buffer reaches the disk through WriteRecord.
// Field indexes count from 0; field numbers, as scripts use them, from 1.
#pragma once

#include <cstdint>

#include "table/table_slot.h"

namespace tarnwick {

int16_t FieldCount() noexcept;                        // -1 without a current table
int16_t FieldIndexOfNumber(int16_t number) noexcept;  // -1 when outside 1..FieldCount
int16_t FindField(const char* name) noexcept;         // -1 when not found
// FindField in the given table (nullptr finds nothing).
int16_t FindTableField(const TableSlot* table, const char* name) noexcept;
const FieldDescriptor* FieldInfo(int16_t i) noexcept;  // nullptr when out of range
char* FieldPointer(int16_t i) noexcept;                // first byte in the record buffer
char FieldType(int16_t i) noexcept;                    // 0 when out of range
int16_t FieldLength(int16_t i) noexcept;               // -1 when out of range
// Room FieldText needs: a field's bytes (at most 256 are copied) and the NUL.
inline constexpr int kFieldTextSize = 257;
// The field's bytes as a zero-terminated text in `out` (kFieldTextSize bytes); answers `out`,
// or nullptr (nothing written) when out of range.
const char* FieldText(int16_t i, char* out) noexcept;
// Stores a text value by type ("C", "D", "N"); nullptr stores nothing.
void PutFieldValue(int16_t i, const char* text) noexcept;
// Stores a logical value ("T" for non-zero, "F" for zero) into an "L" field.
void PutLogicalValue(int16_t i, int16_t flag) noexcept;

// The field cipher: mode 1 encrypts, any other mode decrypts, in place. 0, -960 (empty key,
// checked first) or -961 (empty text).
int16_t CipherText(char* text, const char* key, int16_t mode) noexcept;

}  // namespace tarnwick
