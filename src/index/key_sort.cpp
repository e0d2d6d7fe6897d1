#include "index/key_sort.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "storage/engine_variables.h"
#include "index/index_file.h"
#include "index/index_open.h"
#include "storage/block.h"
#include "storage/file_layer.h"
#include "table/record_storage.h"
#include "table/table_format.h"
#include "table/table_lifecycle.h"
#include "table/table_slot.h"
#include "util/collation.h"

namespace tarnwick {

namespace {

constexpr int32_t kLargestKeyRecord = kMaxKeyLength + 4;
// Table records are read in chunks of about this many bytes (at least two records a read).
constexpr int32_t kReadChunk = 32768;
// A merge from the file reads each run in parts of about this many bytes (at most 65,535: one
// read), when the memory for all of them can be had.
constexpr int32_t kMergePartBytes = 16384;

// A run: its next key record and the end of those in the buffer (offsets into the buffer), and
// the offset in the sort file of its next unread byte (-1 when nothing more is in the file).
struct RunDescriptor {
  int32_t read;
  int32_t end;
  int32_t filePosition;
};

struct SortState {
  uint8_t* buffer = nullptr;
  int32_t capacity = 0;  // key records the buffer holds
  int32_t recordSize = 0;
  int16_t keyLength = 0;
  bool numeric = false;
  RunDescriptor* runs = nullptr;
  int16_t runCount = 0;
  int16_t currentRun = 0;
  // The merge's heap of run slots, smallest next key on top (ties: lowest slot), and each
  // slot's place in it. Used when the key order is a total order (byte order, numbers); the
  // world sort order can call two different characters each smaller than the other, where only
  // the scan over every run gives the answer the files have always had.
  int16_t* heap = nullptr;
  int16_t* heapPlace = nullptr;
  int16_t heapSize = 0;
  bool useHeap = false;
  bool heapReady = false;
  int32_t partRecords = 0;  // key records per buffer part during a merge from the file
  // The buffer of a merge from the file when a larger one than the sort buffer could be had
  // (then `buffer` is this block): the runs are read in larger parts, in fewer reads. Its
  // memory is the program's own, outside the engine's accounted blocks: a merge without it
  // reads the same keys in the same order through the sort buffer.
  uint8_t* mergeBlock = nullptr;
  int32_t fileBytes = 0;    // bytes of all runs in the sort file
  FileHandle file = kNoFile;
  char path[kMaxNameLength + 1] = {};
  int32_t limit = kSortBufferLimit;
};

SortState sort;

int CompareReal(const uint8_t* a, const uint8_t* b) {
  const double x = LoadKeyReal(a);
  const double y = LoadKeyReal(b);
  if (x < y) return -1;
  return x == y ? 0 : 1;
}

// The run sort. Character keys are compared together with the record number's bytes as stored,
// so equal keys are ordered by those bytes; equal real keys are ordered by record number.
int CompareForSort(const uint8_t* a, const uint8_t* b, void*) {
  if (!sort.numeric) {
    return CompareText(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b),
                       sort.keyLength + 4);
  }
  const int c = CompareReal(a, b);
  if (c != 0) return c;
  int32_t x;
  int32_t y;
  std::memcpy(&x, a + sort.keyLength, 4);
  std::memcpy(&y, b + sort.keyLength, 4);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The merge compares keys only: equal keys from different runs come out lowest slot first.
int CompareForMerge(const uint8_t* a, const uint8_t* b) {
  if (sort.numeric) return CompareReal(a, b);
  return CompareText(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b),
                     sort.keyLength);
}

void SwapRecords(uint8_t* a, uint8_t* b, int32_t size) {
  if (a == b) return;
  uint8_t t[kLargestKeyRecord];
  std::memcpy(t, a, static_cast<size_t>(size));
  std::memcpy(a, b, static_cast<size_t>(size));
  std::memcpy(b, t, static_cast<size_t>(size));
}

// The folder of the index file (everything up to its last "/") followed by the sort file name.
bool ComposeSortPath(const char* indexPath) {
  const char* slash = std::strrchr(indexPath, '/');
  const size_t folder = slash == nullptr ? 0 : static_cast<size_t>(slash - indexPath) + 1;
  if (folder + sizeof kSortFileName > sizeof sort.path) return false;
  std::memcpy(sort.path, indexPath, folder);
  std::memcpy(sort.path + folder, kSortFileName, sizeof kSortFileName);
  return true;
}

// Creates the sort file beside the index file. A file of that name is left over from a build
// that could not clean up, or was put there by someone else: it is removed, and the new file is
// made with O_EXCL | O_NOFOLLOW, so that neither an existing file nor a symbolic link under the
// name is ever written through. False with -120.
bool CreateSortFile(int16_t index) {
  if (!ComposeSortPath(IndexDiskPath(IndexAt(index)))) {
    RecordError(kCannotOpen);
    return false;
  }
  FileDelete(sort.path);
  sort.file = FileCreateExclusive(sort.path);
  if (sort.file < 0) {
    sort.path[0] = 0;
    RecordError(kCannotOpen);
    return false;
  }
  return true;
}

// The run sort of character keys in byte order (the world sort order off): the order of
// CompareForSort, which there is the byte order of whole key records (key, then the record
// number's bytes; no two are equal, so every correct sort gives the same run). Sorts the
// records' first 8 bytes as numbers with their places, compares the rest only between equal
// beginnings, then moves each record once. False when its memory cannot be had (nothing moved).
bool SortRunByBeginnings(uint8_t* first, int32_t count, int32_t recordSize) {
  struct Item {
    uint64_t beginning;
    int32_t at;
  };
  auto* items = static_cast<Item*>(std::malloc(sizeof(Item) * static_cast<size_t>(count)));
  auto* sorted = static_cast<uint8_t*>(
      std::malloc(static_cast<size_t>(count) * static_cast<size_t>(recordSize)));
  if (items == nullptr || sorted == nullptr) {
    std::free(items);
    std::free(sorted);
    return false;
  }
  const int32_t head = recordSize < 8 ? recordSize : 8;
  const auto rest = static_cast<size_t>(recordSize - head);
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* record = first + static_cast<size_t>(i) * recordSize;
    uint64_t beginning = 0;
    for (int32_t k = 0; k < 8; ++k)
      beginning = (beginning << 8) | (k < head ? record[k] : 0);
    items[i] = Item{beginning, i};
  }
  std::sort(items, items + count, [&](const Item& a, const Item& b) {
    if (a.beginning != b.beginning) return a.beginning < b.beginning;
    return rest > 0 && std::memcmp(first + static_cast<size_t>(a.at) * recordSize + head,
                                   first + static_cast<size_t>(b.at) * recordSize + head,
                                   rest) < 0;
  });
  for (int32_t k = 0; k < count; ++k) {
    std::memcpy(sorted + static_cast<size_t>(k) * recordSize,
                first + static_cast<size_t>(items[k].at) * recordSize,
                static_cast<size_t>(recordSize));
  }
  std::memcpy(first, sorted, static_cast<size_t>(count) * recordSize);
  std::free(items);
  std::free(sorted);
  return true;
}

// Sorts the `count` key records at the start of the buffer into a run.
void SortRun(int32_t count) {
  if (!sort.numeric && !WorldSortOn() &&
      SortRunByBeginnings(sort.buffer, count, sort.recordSize)) {
    return;
  }
  SortKeyRecords(sort.buffer, count, sort.recordSize, CompareForSort, nullptr);
}

// Sorts the `count` key records at the start of the buffer and appends them to the sort file.
bool SpillRun(int16_t index, int32_t count) {
  SortRun(count);
  if (sort.file < 0 && !CreateSortFile(index)) return false;
  const int32_t bytes = count * sort.recordSize;
  // Scratch: a build that does not complete starts again from the table, so nothing here needs
  // to reach the disk.
  if (FileWriteAtUnflushed(sort.file, sort.fileBytes, sort.buffer, bytes) != bytes) {
    RecordError(kWriteFailed);
    return false;
  }
  sort.fileBytes += bytes;
  return true;
}

// Whether run a's next key comes out before run b's: the smaller key, and of equal keys the
// lower slot, exactly as the scan over every run chooses.
bool MergesBefore(int16_t a, int16_t b) {
  const int c = CompareForMerge(sort.buffer + sort.runs[a].read, sort.buffer + sort.runs[b].read);
  return c != 0 ? c < 0 : a < b;
}

void PlaceInHeap(int16_t place, int16_t slot) {
  sort.heap[place] = slot;
  sort.heapPlace[slot] = place;
}

void SiftUp(int16_t place) {
  const int16_t slot = sort.heap[place];
  while (place > 0) {
    const auto parent = static_cast<int16_t>((place - 1) / 2);
    if (!MergesBefore(slot, sort.heap[parent])) break;
    PlaceInHeap(place, sort.heap[parent]);
    place = parent;
  }
  PlaceInHeap(place, slot);
}

void SiftDown(int16_t place) {
  const int16_t slot = sort.heap[place];
  for (;;) {
    int32_t child = 2 * place + 1;
    if (child >= sort.heapSize) break;
    if (child + 1 < sort.heapSize && MergesBefore(sort.heap[child + 1], sort.heap[child])) ++child;
    if (!MergesBefore(sort.heap[child], slot)) break;
    PlaceInHeap(place, sort.heap[child]);
    place = static_cast<int16_t>(child);
  }
  PlaceInHeap(place, slot);
}

// A run's next key changed: its place in the heap follows.
void Resift(int16_t slot) {
  const int16_t place = sort.heapPlace[slot];
  SiftUp(place);
  SiftDown(sort.heapPlace[slot]);
}

void BuildHeap() {
  sort.heapSize = sort.runCount;
  for (int16_t s = 0; s < sort.runCount; ++s)
    PlaceInHeap(s, s);
  for (int32_t place = sort.heapSize / 2 - 1; place >= 0; --place)
    SiftDown(static_cast<int16_t>(place));
  sort.heapReady = true;
}

// The run in `slot` is used up: the last run takes its slot (and with it the tie rank of that
// slot, as in the scan).
void RemoveRun(int16_t slot) {
  const auto last = static_cast<int16_t>(sort.runCount - 1);
  if (sort.heapReady) {
    // Out of the heap: the last heap entry fills the place.
    const int16_t place = sort.heapPlace[slot];
    --sort.heapSize;
    if (place < sort.heapSize) {
      PlaceInHeap(place, sort.heap[sort.heapSize]);
      Resift(sort.heap[place]);
    }
  }
  sort.runs[slot] = sort.runs[last];
  --sort.runCount;
  if (sort.heapReady && slot != last) {
    // The last run is now known by the lower slot number: it can only rise.
    const int16_t place = sort.heapPlace[last];
    PlaceInHeap(place, slot);
    SiftUp(place);
  }
}

// Loads the next part of run `slot` from the sort file into its part of the buffer; a run with
// nothing more in the file is used up and removed.
void RefillRun(int16_t slot) {
  RunDescriptor& run = sort.runs[slot];
  if (run.filePosition < 0) {
    RemoveRun(slot);
    return;
  }
  const int32_t runBytes = sort.capacity * sort.recordSize;
  const int32_t partBytes = sort.partRecords * sort.recordSize;
  const int32_t b = run.filePosition / runBytes;
  int32_t runEnd = (b + 1) * runBytes;
  if (runEnd > sort.fileBytes) runEnd = sort.fileBytes;
  int32_t wanted = runEnd - run.filePosition;
  if (wanted > partBytes) wanted = partBytes;
  run.read = b * partBytes;
  int32_t got = FileReadAt(sort.file, run.filePosition, sort.buffer + run.read,
                           static_cast<uint16_t>(wanted));
  if (got > 0) got -= got % sort.recordSize;  // whole key records only
  if (got < sort.recordSize) {
    RemoveRun(slot);
    return;
  }
  run.filePosition += got;
  if (got < partBytes || run.filePosition >= runEnd) run.filePosition = -1;
  run.end = run.read + got;
}

}  // namespace

void SetSortBufferLimitForTesting(int32_t bytes) noexcept {
  sort.limit = bytes > 0 && bytes <= kSortBufferLimit ? bytes : kSortBufferLimit;
}

bool AllocateRunTable() noexcept {
  // The descriptors, then the heap and the heap places, in one block.
  constexpr size_t kDescriptorBytes = kMaxRuns * sizeof(RunDescriptor);
  constexpr size_t kHeapBytes = kMaxRuns * sizeof(int16_t);
  static_assert(kDescriptorBytes + 2 * kHeapBytes < 32768, "one block holds the run table");
  auto* block =
      static_cast<uint8_t*>(ZeroAlloc(static_cast<int16_t>(kDescriptorBytes + 2 * kHeapBytes)));
  if (block == nullptr) return false;
  sort.runs = reinterpret_cast<RunDescriptor*>(block);
  sort.heap = reinterpret_cast<int16_t*>(block + kDescriptorBytes);
  sort.heapPlace = reinterpret_cast<int16_t*>(block + kDescriptorBytes + kHeapBytes);
  return true;
}

void FreeRunTable() noexcept {
  FreeBlock(sort.runs);
  sort.runs = nullptr;
  sort.heap = nullptr;
  sort.heapPlace = nullptr;
  sort.heapReady = false;
}

int16_t SizeSortBuffer(int32_t recordSize, int32_t recordCount) noexcept {
  FreeSortBuffer();
  int32_t minimum = recordSize;
  for (;;) {
    int32_t size = sort.limit;
    uint8_t* buffer = static_cast<uint8_t*>(AllocBytes(static_cast<size_t>(size)));
    while (buffer == nullptr) {
      size /= 2;
      if (size <= minimum) {
        size = minimum;
        buffer = static_cast<uint8_t*>(AllocBytes(static_cast<size_t>(size)));
        if (buffer == nullptr) {
          RecordError(kNoSortBuffer);
          return kFailed;
        }
        break;
      }
      buffer = static_cast<uint8_t*>(AllocBytes(static_cast<size_t>(size)));
    }
    const int32_t capacity = size / recordSize;
    const int64_t runs = capacity < kMaxRuns ? capacity : kMaxRuns;
    if (recordCount <= runs * capacity) {
      sort.buffer = buffer;
      sort.capacity = capacity;
      sort.recordSize = recordSize;
      return kSuccess;
    }
    FreeBlock(buffer);
    minimum = (capacity + 1) * recordSize;
    if (minimum > sort.limit - 1) {
      RecordError(kNoSortBuffer);
      return kFailed;
    }
  }
}

void FreeSortBuffer() noexcept {
  if (sort.mergeBlock != nullptr) {
    std::free(sort.mergeBlock);
    sort.mergeBlock = nullptr;
  } else {
    FreeBlock(sort.buffer);
  }
  sort.buffer = nullptr;
  sort.capacity = 0;
}

int16_t CollectRuns(int16_t index) noexcept {
  sort.keyLength = IndexAt(index)->header.keyLength;
  sort.numeric = IndexAt(index)->header.numericKeys != 0;
  sort.runCount = 0;
  sort.currentRun = 0;
  sort.fileBytes = 0;
  sort.heapReady = false;
  sort.useHeap = sort.numeric || !WorldSortOn();
  const int16_t owner = IndexAt(index)->ownerTable;
  const int32_t count = TableRecordCount(owner);
  if (count < 0) return kFailed;
  const int32_t recordLength = TableAt(owner)->recordLength;
  int32_t chunkRecords = kReadChunk / recordLength;
  if (chunkRecords < 2) chunkRecords = 2;
  auto* chunk = static_cast<uint8_t*>(
      AllocBytes(static_cast<size_t>(chunkRecords) * static_cast<size_t>(recordLength)));
  if (chunk == nullptr) return kFailed;

  int32_t held = 0;  // key records in the buffer
  int32_t spills = 0;
  bool failed = false;
  for (int32_t r = 1; r <= count && !failed; r += chunkRecords) {
    const int32_t inChunk = count - r + 1 < chunkRecords ? count - r + 1 : chunkRecords;
    const int64_t offset =
        HeaderLength(TableAt(owner)) + (static_cast<int64_t>(r) - 1) * recordLength;
    const int32_t wanted = inChunk * recordLength;
    if (offset > INT32_MAX || FileReadAt(TableAt(owner)->fileHandle, static_cast<int32_t>(offset),
                                         chunk, static_cast<uint16_t>(wanted)) != wanted) {
      RecordError(kReadFailed);
      failed = true;
      break;
    }
    for (int32_t k = 0; k < inChunk; ++k) {
      const int32_t record = r + k;
      const uint8_t* key = ComputeIndexKey(
          index, reinterpret_cast<const char*>(chunk) + static_cast<size_t>(k) * recordLength);
      if (key == nullptr) {
        failed = true;
        break;
      }
      uint8_t* slot = sort.buffer + held * sort.recordSize;
      std::memcpy(slot, key, static_cast<size_t>(sort.keyLength));
      std::memcpy(slot + sort.keyLength, &record, 4);
      ++held;
      if (held == sort.capacity && record != count) {
        if (!SpillRun(index, held)) {
          failed = true;
          break;
        }
        ++spills;
        held = 0;
      }
    }
  }
  FreeBlock(chunk);
  if (failed) return kFailed;

  if (spills == 0) {
    SortRun(held);
    sort.runCount = held > 0 ? 1 : 0;
    sort.runs[0] = RunDescriptor{0, held * sort.recordSize, -1};
    return kSuccess;
  }
  if (!SpillRun(index, held)) return kFailed;
  const int32_t runCount = spills + 1;
  if (runCount > kMaxRuns || runCount > sort.capacity) {
    RecordError(kInternalError);
    return kFailed;
  }
  sort.runCount = static_cast<int16_t>(runCount);
  sort.partRecords = sort.capacity / runCount;
  // The runs are in the file now: the merge reads them through a buffer with room for a part of
  // about kMergePartBytes of each, when one can be had (the sort buffer leaves a few key records
  // per run once there are hundreds of runs).
  const int64_t mergeBytes = int64_t{runCount} * kMergePartBytes;
  if (mergeBytes > int64_t{sort.capacity} * sort.recordSize) {
    auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(mergeBytes)));
    if (block != nullptr) {
      FreeBlock(sort.buffer);
      sort.buffer = block;
      sort.mergeBlock = block;
      sort.partRecords = kMergePartBytes / sort.recordSize;
    }
  }
  const int32_t runBytes = sort.capacity * sort.recordSize;
  for (int16_t k = 0; k < sort.runCount; ++k) {
    sort.runs[k] = RunDescriptor{0, 0, k * runBytes};
  }
  // Refilling may remove runs and move the last descriptor into the slot: go from the end.
  for (int16_t k = static_cast<int16_t>(sort.runCount - 1); k >= 0; --k) {
    RefillRun(k);
  }
  return kSuccess;
}

bool RemoveSortFile() noexcept {
  if (sort.file < 0) return true;
  FileClose(sort.file);
  sort.file = kNoFile;
  const bool removed = FileDelete(sort.path) == kSuccess;
  sort.path[0] = 0;
  if (!removed) RecordError(kCannotDeleteSortFile);
  return removed;
}

const uint8_t* NextMergedKey() noexcept {
  // The run the last key came from has moved on (or is used up) since: it is refilled, or
  // leaves, before the next key is chosen.
  if (sort.runCount > 0) {
    RunDescriptor& current = sort.runs[sort.currentRun];
    const int16_t runsBefore = sort.runCount;
    if (current.read >= current.end) RefillRun(sort.currentRun);
    if (sort.heapReady && sort.runCount == runsBefore) Resift(sort.currentRun);
  }
  if (sort.runCount == 0) return nullptr;
  if (sort.useHeap) {
    if (!sort.heapReady) BuildHeap();
    const int16_t chosen = sort.heap[0];
    const uint8_t* record = sort.buffer + sort.runs[chosen].read;
    sort.runs[chosen].read += sort.recordSize;
    sort.currentRun = chosen;
    return record;
  }
  int16_t chosen = 0;
  for (int16_t s = 1; s < sort.runCount; ++s) {
    if (CompareForMerge(sort.buffer + sort.runs[s].read, sort.buffer + sort.runs[chosen].read) <
        0) {
      chosen = s;
    }
  }
  const uint8_t* record = sort.buffer + sort.runs[chosen].read;
  sort.runs[chosen].read += sort.recordSize;
  sort.currentRun = chosen;
  return record;
}

void SortKeyRecords(uint8_t* first, int32_t count, int32_t recordSize, KeyRecordCompare compare,
                    void* context) noexcept {
  auto at = [&](int32_t i) { return first + static_cast<size_t>(i) * recordSize; };
  while (count >= 2) {
    if (count == 2) {
      if (compare(at(0), at(1), context) > 0) SwapRecords(at(0), at(1), recordSize);
      return;
    }
    // Median of the first, middle and last record into the first place, the smallest of them in
    // the middle and the largest last; three records are then sorted by one exchange.
    const int32_t mid = count / 2;
    const int32_t last = count - 1;
    if (compare(at(mid), at(0), context) > 0) SwapRecords(at(mid), at(0), recordSize);
    if (compare(at(0), at(last), context) > 0) SwapRecords(at(0), at(last), recordSize);
    if (compare(at(mid), at(0), context) > 0) SwapRecords(at(mid), at(0), recordSize);
    if (count == 3) {
      SwapRecords(at(0), at(1), recordSize);
      return;
    }
    // Partition around the pivot in place 0. Both scans stop at keys equal to the pivot, so many
    // equal keys still split evenly; the bounds keep the scans inside the records whatever the
    // comparison answers.
    int32_t i = 0;
    int32_t j = count;
    for (;;) {
      do {
        ++i;
      } while (i < count && compare(at(i), at(0), context) < 0);
      do {
        --j;
      } while (j > 0 && compare(at(j), at(0), context) > 0);
      if (i >= j) break;
      SwapRecords(at(i), at(j), recordSize);
    }
    SwapRecords(at(0), at(j), recordSize);
    // The smaller part recursively, the larger one by going round again: the depth stays
    // logarithmic.
    const int32_t leftCount = j;
    const int32_t rightCount = count - j - 1;
    if (leftCount < rightCount) {
      SortKeyRecords(first, leftCount, recordSize, compare, context);
      first = at(j + 1);
      count = rightCount;
    } else {
      SortKeyRecords(at(j + 1), rightCount, recordSize, compare, context);
      count = leftCount;
    }
  }
}

}  // namespace tarnwick
