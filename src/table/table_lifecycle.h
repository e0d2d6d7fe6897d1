// Creating, opening, finding, selecting and closing tables.
#pragma once

#include <cstdint>

#include "table/table_slot.h"

namespace tarnwick {

inline constexpr int kMaxNameLength = 255;

// Composes `name` with the default extension (".DBF", ".DBT", ".NDX") into `destination`
// (256 bytes), upper-cased: the name's identity.
void AddDefaultExtension(char* destination, const char* name, const char* extension) noexcept;
// The table number of an open table by name, or -1.
int16_t FindOpenTable(const char* name) noexcept;
// The table number, or -1 with the last error set. An already open table is answered as it is.
int16_t OpenTable(const char* name, int16_t readOnly) noexcept;
// Creates the table file (and its memo file when it has memo fields) and opens it.
int16_t CreateTable(const char* name, int16_t fieldCount, const FieldDescriptor* definitions,
                    int16_t noReplace) noexcept;
// Whether table number n is open (on the chain of open tables).
bool TableIsOpen(int16_t n) noexcept;
// n when the table is open (it becomes current), else -1 with nothing changed.
int16_t SelectTable(int16_t n) noexcept;
// Closes the current table with its indexes and memo file: 0 or -1 (-240 without a current
// table; after a failed date write-back the table is closed all the same).
int16_t CloseTable() noexcept;
// Closes every open table; 0, or -1 when a close failed (the others are closed all the same).
int16_t CloseAllTables() noexcept;

// Makes the engine's pools when the engine was not started yet (a table open or create may come
// first). False with the last error -900 when they cannot be had.
bool EnsureTablePools() noexcept;
// FindOpenTable for a name already composed with AddDefaultExtension.
int16_t FindComposedTable(const char* composed) noexcept;

}  // namespace tarnwick
