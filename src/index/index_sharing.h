// An index shared with other programs, and one that survives a crash.
//
// The change marker. Bytes 280..511 of the header page are written as zeros and never read by
// any reader of the format. Before the first page of a change is written (a key inserted or
// deleted, a page split, a build), this engine writes the 8 bytes "TWCHANGE" at offset 280 and
// flushes them; when the change is complete it writes the zeros back. A marker found in the file
// by a program that holds the index's lock can therefore only have been left by a change that
// never finished (its program died, or a write failed): the index is rebuilt from the table
// before it is used. Outside a change the file is byte for byte the classic format.
//
// The change count. Bytes 288..295 of the header page count the changes completed on the
// index: a file just built anew holds 0 there (byte for byte the classic format), and every
// change this engine completes writes one more, little-endian, in the same write that clears the
// marker (a build of an existing file counts on from the count it found). A program that finds
// the count as it left it knows that nobody has changed a page since (index/page_cache.h).
//
// Coherence. What this engine remembers of an index between calls (the header's root and page
// count, the path of pages of its position, the pages it keeps) may be out of date by the next
// call: another program may have changed the file. So the first time a call locks an index, the
// header is read again and the position dropped; the kept pages stay only when the change count
// is the one they were kept under.
#pragma once

#include <cstdint>

#include "index/record_hooks.h"  // PrepareIndexForCall and RecoverIndex are declared there

namespace tarnwick {

inline constexpr int32_t kChangeMarkerOffset = 280;
inline constexpr int32_t kChangeMarkerSize = 8;
inline constexpr char kChangeMarker[] = "TWCHANGE";
inline constexpr int32_t kChangeCountOffset = 288;
inline constexpr int32_t kChangeCountSize = 8;

// Writes the marker (flushed) unless this change already did. 0, or -1 with -160.
int16_t MarkIndexChanging(int16_t index) noexcept;
// After a complete change: flushes the pages it wrote (each was written unflushed, under the
// marker), then writes the zeros back and the change count one higher. That last write is not
// flushed by itself: a marker that a power loss keeps costs a rebuild, never a wrong answer.
// 0, or -1 with -160.
int16_t MarkIndexSettled(int16_t index) noexcept;
// The start of a key insertion or deletion: the index locked for writing (with its table's file)
// and marked. *own tells whether this change made the mark (a record write marks all its
// indexes before the record itself is written, and clears them at its end). 0, or -1.
int16_t BeginIndexChange(int16_t index, bool* own) noexcept;
// The end: clears a mark this change made itself, when the change succeeded. Answers `result`,
// or -1 when the mark could not be cleared.
int16_t EndIndexChange(int16_t index, bool own, int16_t result) noexcept;
// Takes the index's lock for reading (with its table's file) unless the call holds it. 0, or -1.
int16_t LockIndexForRead(int16_t index) noexcept;
// Whether the call holds the index's lock exclusively.
bool IndexLockedForWriting(int16_t index) noexcept;
// Whether a header page's bytes carry the marker.
bool HasChangeMarker(const uint8_t* headerPage) noexcept;

}  // namespace tarnwick
