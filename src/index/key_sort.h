// The key sort of an index build: an external merge sort whose runs are formed in one buffer of
// at most 65,504 bytes. The keys of all records are gathered as key records (the key, then the
// record number as a native 32-bit integer); each full buffer is sorted in place and spilled as
// a run to a sort file; the runs are then merged one key record at a time (NextMergedKey). When
// all keys fit into the buffer, no sort file is made.
//
// Any number of runs can be merged. Up to min(600, capacity) runs, the capacity being the key
// records the buffer holds, are merged in one pass straight into the tree, which is the order
// every index has always been built in. More runs are first merged in groups of that many
// consecutive runs into longer runs, written to the same sort file, as often as needed; the last
// pass then merges those into the tree. The passes alternate between two halves of the file, so
// the sort file never holds more than twice the key records.
//
// Every build has a sort file of its own, in the folder of the index file (the current folder
// for an index named without one). Its name is the first free one of "XYZ0123456.789",
// "XYZ0123456.790", ... (kSortFileNames names); it is created exclusively, never through a
// symbolic link, and locked (a lock byte in the file layer's lock area) from its creation until
// the build has deleted it. A file under one of those names that holds bytes and whose lock can
// be taken was left by a build that died: the next build that tries the name deletes it. Links,
// folders, empty files and locked files under the names are left alone and the next name is
// tried.
//
// All of a sort's state lives in one KeySort, owned by the rebuild that runs the builds.
#pragma once

#include <cstdint>

namespace tarnwick {

inline constexpr int32_t kSortBufferLimit = 65504;
inline constexpr int16_t kMaxRuns = 600;
inline constexpr char kSortFileName[] = "XYZ0123456.789";
inline constexpr int16_t kSortFileNames = 64;

struct KeySort;

// The state of a sort (the run table included), taken for a whole rebuild. nullptr with -900.
KeySort* BeginKeySort() noexcept;
// Frees the state and everything it still holds; a sort file left is removed.
void EndKeySort(KeySort* sort) noexcept;
// Takes the sort buffer: 65,504 bytes, or less when that much cannot be had (halved down to one
// key record of `recordSize` bytes). 0, or -1 with -300 when not even that can be had.
int16_t SizeSortBuffer(KeySort* sort, int32_t recordSize) noexcept;
void FreeSortBuffer(KeySort* sort) noexcept;
// Gathers the key records of every record of the index's table for `index` into sorted runs,
// merges runs beyond what one pass takes, and prepares the last merge. 0, or -1 (-120 sort
// file, -140 table or sort file read, -160 sort file write, or the key evaluation's code).
int16_t CollectRuns(KeySort* sort, int16_t index) noexcept;
// Deletes and closes the sort file when one was made. False (-180) when it could not be
// deleted.
bool RemoveSortFile(KeySort* sort) noexcept;
// The next key record in key order, or nullptr when all are used or the sort file could not be
// read (SortFailed tells which). It stays valid until the next call.
const uint8_t* NextMergedKey(KeySort* sort) noexcept;
// Whether the merge stopped because the sort file could not be read (-140 recorded).
bool SortFailed(const KeySort* sort) noexcept;

// In-place quicksort of `count` fixed-size records with a three-way comparison.
using KeyRecordCompare = int (*)(const uint8_t* a, const uint8_t* b, void* context);
void SortKeyRecords(uint8_t* first, int32_t count, int32_t recordSize, KeyRecordCompare compare,
                    void* context) noexcept;

// The largest size a sort file reached in this process, in bytes (for benchmarks).
int64_t LargestSortFileBytes() noexcept;

// Test seam, a process-wide setting: the largest sort buffer tried (0 restores 65,504), so that
// tests reach several runs, and several merge passes, with small tables.
void SetSortBufferLimitForTesting(int32_t bytes) noexcept;

}  // namespace tarnwick
