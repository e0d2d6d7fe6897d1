// Ordering and case mapping of texts. By default texts compare byte by byte (unsigned) and only
// "a".."z" / "A".."Z" change case; a script switches to its own tables through the host globals
// gDBWorldSort/gDBSortOrder and gDBWorldCase/gDBWorldUpper/gDBWorldLower. A command sees the
// globals as they were when it started (changed only by its own writes to host globals).
#pragma once

#include <cstdint>

namespace tarnwick {

// The dispatcher holds the collation snapshot for the length of each command: between the two
// calls each collation global is read once, on first use (see collation.cpp for why that is
// safe). Without a hold every comparison and case change reads the globals afresh.
void HoldCollation() noexcept;
void ReleaseCollation() noexcept;

// Negative when a sorts before b, 0 when the first n positions are equal, positive after.
// Compares exactly n positions; never looks for a NUL.
int16_t CompareText(const char* a, const char* b, int32_t n) noexcept;
// Change the NUL-terminated text in place. Always 0.
int16_t UpperText(char* text) noexcept;
int16_t LowerText(char* text) noexcept;
// Maps each character of the text through the table of `tableLength` bytes (NUL bytes inside
// it included): the character with code c becomes table[c]; codes at or beyond the table's
// length stay as they are; a character mapped to NUL ends the text there.
int16_t TranslateText(char* text, const char* table, int32_t tableLength) noexcept;

}  // namespace tarnwick
