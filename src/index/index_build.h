// Writing an index file from scratch: when it is created, when a script asks for a rebuild,
// and after the table engine renumbered the records (pack, removal). A build derives the key
// layout from the key expression, sorts the keys of all records (key_sort.h) and writes the
// B-tree bottom-up: full leaf pages in key order, each inner page written as soon as it fills,
// every page appended at the end of the file, the root last.
#pragma once

#include <cstdint>

namespace tarnwick {

struct KeySort;

// Creates the file (".NDX" added when the name has none) for the current table, builds it and
// makes it the active index. The index number, or -1 (-100: the name is open and noOverwrite is
// set, the file exists and noOverwrite is set, or no table is current).
int16_t CreateIndex(const char* name, const char* expression, bool unique,
                    bool noOverwrite) noexcept;
// Rebuilds one index (of whichever table) or, with -1, every index of the current table. 0, or
// -1 when any build failed (the others are still built). The current table stays current; the
// rebuilt table's working record is blank afterwards and it keeps its whole-file claim.
int16_t RebuildIndexes(int16_t index) noexcept;
// One build: compile the key, lay out the keys, sort (with the rebuild's sort state), write the
// tree and the header. A failed build leaves the file holding its header page only, with the
// change marker, and no sort file.
int16_t BuildIndex(int16_t index, KeySort* sort) noexcept;
// Key type, key length, entry size and keys per page from the key of a blank record. 0, or -1
// (-370 for a key that is no text of 1..100 characters, a number or a date).
int16_t PrepareKeyLayout(int16_t index) noexcept;

// Test seams, process-wide settings: force keysPerPage of the next builds (0: the format's
// 504 / entrySize), and give the first page written a number other than 1 (0: off), to reach
// page numbers that a test table could not.
void SetKeysPerPageForTesting(int16_t keysPerPage) noexcept;
void SetFirstPageForTesting(int32_t page) noexcept;

}  // namespace tarnwick
