// Chunk expressions over texts: the items, words, lines and chars of a text, as in
// `item 2 of s` and `the number of lines in s`.
//
//   items  the pieces between delimiter bytes ("a,,b" has three items, the middle one empty;
//          "" has none)
//   words  runs of bytes other than blanks, tabs, CR and LF
//   lines  the pieces between line breaks: CR, LF or CR LF; a break at the very end ends the
//          last line and starts no new one ("a" & RETURN has one line)
//   chars  single bytes
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::script {

enum class ChunkKind { kItem, kWord, kLine, kChar };

// The chunk's name as written in scripts, singular: "item".
const char* ChunkName(ChunkKind kind);

// Chunk n (from 1) of `text`; "" when there is no such chunk.
std::string ChunkOf(ChunkKind kind, int64_t n, std::string_view text, char delimiter);

// The number of chunks of that kind in `text`.
int64_t ChunkCount(ChunkKind kind, std::string_view text, char delimiter);

}  // namespace tarnwick::script
