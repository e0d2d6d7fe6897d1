// The pages of an index kept in memory, so that a seek or a skip does not read again what this
// program read a moment ago (the root and the inner pages of every seek, the leaf a skip goes on
// from).
//
// Why a kept page can be trusted. Pages are read only under the index's lock, and every change
// an engine of this version makes to an index ends by writing the header's change count anew
// (index/index_sharing.h): one more than before, in the same write that clears the change
// marker; a build writes it with the new tree's header. The first lock of an index in a call
// reads the header again (PrepareIndexForCall). When the count read is the one the pages were
// kept under, no program has completed a change since; and none is in the middle of one, since
// it would hold the lock, or, if it died, would have left its marker, which the same read finds
// (the index is rebuilt then, and the rebuild counts on). So the kept pages are the file's pages,
// and they stay so while the lock is held. When the count differs, every kept page goes.
//
// This program's own changes keep the cache true as they go: a page written by a key insertion
// or deletion is kept as written (WriteTopPage), a build empties the cache, a failed write
// empties it, and after its own complete change the pages stay, under the count it wrote.
//
// The cache is direct-mapped by page number, with room for the index's page count rounded up to
// a power of two (64 at least, kCachedPagesMost at most: 4 MB), and a leaf never takes the place
// of an inner page, so that the upper levels, which every seek passes through, stay. It is only
// an aid: when memory for it cannot be had, pages are read from the file as without it.
#pragma once

#include <cstdint>

namespace tarnwick {

inline constexpr int32_t kCachedPagesMost = 65536;

// Reads page `page` of the index (its file bytes, 512 of them) into `bytes`: from the cache when
// it holds the page, else from the file, keeping it. Answers the bytes read (512 when whole), or
// the file layer's negative answer. The index's lock must be held.
int32_t ReadIndexPage(int16_t index, int32_t page, uint8_t* bytes) noexcept;
// Keeps the file bytes of page `page` that this program has just written.
void KeepWrittenPage(int16_t index, int32_t page, const uint8_t* bytes) noexcept;
// Drops every kept page of the index.
void ForgetIndexPages(int16_t index) noexcept;
// Gives back the cache's memory (the index is closing).
void FreeIndexPages(int16_t index) noexcept;

}  // namespace tarnwick
