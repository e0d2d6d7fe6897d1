// Ordering and case mapping of texts. By default texts compare byte by byte (unsigned) and only
// "a".."z" / "A".."Z" change case; a script switches to its own tables through five settings
// (the host globals gDBWorldSort/gDBSortOrder and gDBWorldCase/gDBWorldUpper/gDBWorldLower). A
// command sees the settings as they were when it started (changed only by its own writes).
//
// The settings belong to the layer above, which hands them down through a CollationSource.
#pragma once

#include <cstdint>

namespace tarnwick {

enum class CollationSetting : uint8_t { kWorldSort, kSortOrder, kWorldCase, kWorldUpper, kWorldLower };

// A setting's bytes (NUL bytes inside included), held by the source until the source is asked
// for the same setting again.
struct CollationBytes {
  const char* data;
  int32_t length;
};

// Where the settings come from. The counter at `version` moves on whenever the owner itself may
// have changed a setting; what was read under one count stays good while a hold lasts and the
// count stands still. (A counter rather than a call: every text comparison looks at it.)
struct CollationSource {
  bool (*isSet)(CollationSetting selector);  // the selector's text is not empty
  CollationBytes (*bytes)(CollationSetting table);
  const uint32_t* version;
};

// Installs the source the settings are read from (nullptr: every setting is empty). It stays
// installed after a hold ends.
void SetCollationSource(const CollationSource* source) noexcept;

// The dispatcher holds the collation snapshot of `source` for the length of each command:
// between the two calls each setting is read once, on first use (see collation.cpp for why that
// is safe). Without a hold every comparison and case change reads the settings afresh.
void HoldCollation(const CollationSource* source) noexcept;
void ReleaseCollation() noexcept;

// Whether texts are ordered by the world sort table rather than byte by byte.
bool WorldSortOn() noexcept;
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
