// The key sort of an index build: an external merge sort bounded to one buffer of at most
// 65,504 bytes. The keys of all records are gathered as key records (the key, then the record
// number as a native 32-bit integer); each full buffer is sorted in place and spilled as a run
// to a sort file; the runs are then merged one key record at a time (NextMergedKey). When all
// keys fit into the buffer, no sort file is made.
//
// The sort file keeps the name "XYZ0123456.789" and is made in the folder of the index file
// (the current folder for an index named without one). A file of that name left there by an
// earlier build is removed first; the new one is created exclusively and never through a
// symbolic link, so a link planted under that name cannot redirect the runs into another file.
//
// One sort runs at a time; its state is module-level for the duration of a build.
#pragma once

#include <cstdint>

namespace tarnwick {

inline constexpr int32_t kSortBufferLimit = 65504;
inline constexpr int16_t kMaxRuns = 600;
inline constexpr char kSortFileName[] = "XYZ0123456.789";

// The run table of 600 descriptors, taken for a whole rebuild. False with -900.
bool AllocateRunTable() noexcept;
void FreeRunTable() noexcept;
// Takes the largest sort buffer (at most 65,504 bytes) whose capacity c of key records of
// `recordSize` bytes lets min(c, 600) * c hold `recordCount` records. 0, or -1 with -300.
int16_t SizeSortBuffer(int32_t recordSize, int32_t recordCount) noexcept;
void FreeSortBuffer() noexcept;
// Gathers the key records of every record of the index's table for `index` into sorted runs
// and prepares the merge. 0, or -1 (-120 sort file, -140 table read, -160 run write, -950 too
// many runs, or the key evaluation's code).
int16_t CollectRuns(int16_t index) noexcept;
// Closes and deletes the sort file when one was made. False when it could not be deleted.
bool RemoveSortFile() noexcept;
// The next key record in key order, or nullptr when all are used. It stays valid until the
// next call.
const uint8_t* NextMergedKey() noexcept;

// In-place quicksort of `count` fixed-size records with a three-way comparison.
using KeyRecordCompare = int (*)(const uint8_t* a, const uint8_t* b, void* context);
void SortKeyRecords(uint8_t* first, int32_t count, int32_t recordSize, KeyRecordCompare compare,
                    void* context) noexcept;

// Test seam: the largest sort buffer tried (0 restores 65,504), so that tests reach several
// runs with small tables.
void SetSortBufferLimitForTesting(int32_t bytes) noexcept;

}  // namespace tarnwick
