#include "index/key_sort.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "index/index_file.h"
#include "index/index_open.h"
#include "storage/block.h"
#include "storage/engine_variables.h"
#include "storage/file_layer.h"
#include "storage/file_locks.h"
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
// A merge from the file reads each run in parts of about this many bytes, when the memory for
// all of them can be had.
constexpr int32_t kMergePartBytes = 16384;
// A merge pass writes its longer runs through a buffer of this size.
constexpr int32_t kOutputBytes = 65536;
// The sort file's lock byte, in the lock area: held by the build that owns the file.
constexpr int64_t kSortFileLock = kLockAreaStart;

int32_t sortBufferLimit = kSortBufferLimit;
int64_t largestSortFile = 0;

// A run being merged: its next key record and the end of those in the merge buffer, the start of
// its part of the buffer (offsets into the buffer), and the offset in the sort file of its next
// unread byte (-1 when nothing more is in the file) and of its end.
struct RunDescriptor {
  int32_t read;
  int32_t end;
  int32_t part;
  int64_t filePosition;
  int64_t fileEnd;
};

// The runs of one pass: back to back in the sort file from `base`, each `runRecords` key
// records long but the last, `records` in all.
struct RunSet {
  int64_t base;
  int64_t runRecords;
  int64_t records;
  int64_t count;
};

}  // namespace

struct KeySort {
  uint8_t* buffer = nullptr;  // the sort buffer, where runs are formed
  int32_t capacity = 0;       // key records the buffer holds
  int32_t recordSize = 0;
  int16_t keyLength = 0;
  bool numeric = false;
  // The merge's heap of run slots, smallest next key on top (ties: lowest slot), and each
  // slot's place in it. Used when the key order is a total order (byte order, numbers); the
  // world sort order can call two different characters each smaller than the other, where only
  // the scan over every run gives the answer the files have always had.
  bool useHeap = false;
  bool heapReady = false;
  int16_t heapSize = 0;
  int16_t runCount = 0;
  int16_t currentRun = 0;
  RunDescriptor runs[kMaxRuns] = {};
  int16_t heap[kMaxRuns] = {};
  int16_t heapPlace[kMaxRuns] = {};
  int32_t partRecords = 0;  // key records per buffer part during a merge from the file
  // What a merge reads runs into: the sort buffer, or a larger block when one can be had (the
  // runs are then read in larger parts, in fewer reads). The block is the program's own memory,
  // outside the engine's accounted blocks: a merge without it reads the same keys in the same
  // order through the sort buffer.
  uint8_t* mergeBuffer = nullptr;
  uint8_t* mergeBlock = nullptr;
  int64_t mergeBlockBytes = 0;
  bool failed = false;  // a sort file read failed during the merge
  FileHandle file = kNoFile;
  // The sort file's lock: the sort's own, held from the file's creation until it is deleted,
  // whatever the calls around the build do with theirs.
  CallLocks fileLock;
  int64_t fileBytes = 0;  // bytes of the runs formed in the buffer
  char path[kMaxNameLength + 1] = {};
  uint8_t output[kOutputBytes] = {};  // a merge pass's longer run on its way to the file
};

namespace {

int CompareReal(const uint8_t* a, const uint8_t* b) {
  const double x = LoadKeyReal(a);
  const double y = LoadKeyReal(b);
  if (x < y) return -1;
  return x == y ? 0 : 1;
}

// The run sort. Character keys are compared together with the record number's bytes as stored,
// so equal keys are ordered by those bytes; equal real keys are ordered by record number.
int CompareForSort(const uint8_t* a, const uint8_t* b, void* context) {
  const KeySort& s = *static_cast<const KeySort*>(context);
  if (!s.numeric) {
    return CompareText(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b),
                       s.keyLength + 4);
  }
  const int c = CompareReal(a, b);
  if (c != 0) return c;
  int32_t x;
  int32_t y;
  std::memcpy(&x, a + s.keyLength, 4);
  std::memcpy(&y, b + s.keyLength, 4);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The merge compares keys only: equal keys from different runs come out lowest slot first.
int CompareForMerge(const KeySort& s, const uint8_t* a, const uint8_t* b) {
  if (s.numeric) return CompareReal(a, b);
  return CompareText(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b),
                     s.keyLength);
}

void SwapRecords(uint8_t* a, uint8_t* b, int32_t size) {
  if (a == b) return;
  uint8_t t[kLargestKeyRecord];
  std::memcpy(t, a, static_cast<size_t>(size));
  std::memcpy(a, b, static_cast<size_t>(size));
  std::memcpy(b, t, static_cast<size_t>(size));
}

// The folder of the index file (everything up to its last "/") followed by sort file name n.
bool ComposeSortPath(KeySort& s, const char* indexPath, int16_t n) {
  const char* slash = std::strrchr(indexPath, '/');
  const size_t folder = slash == nullptr ? 0 : static_cast<size_t>(slash - indexPath) + 1;
  char name[sizeof kSortFileName];
  std::memcpy(name, kSortFileName, sizeof kSortFileName);
  // The three digits after the dot count on from 789.
  const int number = (789 + n) % 1000;
  std::snprintf(name + sizeof kSortFileName - 4, 4, "%03d", number);
  if (folder + sizeof name > sizeof s.path) return false;
  std::memcpy(s.path, indexPath, folder);
  std::memcpy(s.path + folder, name, sizeof name);
  return true;
}

// A file under a sort file's name that a build which died left behind: it holds bytes (a build
// writes its first run right after it has locked the file, and keeps the lock until the file
// is deleted) and nobody holds its lock. Deleted under that lock. Whether it was.
bool RemoveDeadSortFile(const char* path) {
  const FileHandle file = FileOpen(path, 0);
  if (file < 0) return false;  // a folder, a link, or not ours to open
  CallLocks lock;
  bool removed = false;
  if (FileSize(file) != 0 && LockRegion(lock, file, kSortFileLock, 1, 0) == kSuccess) {
    removed = FileDelete(path) == kSuccess;
  }
  ReleaseFileLocks(lock, file);
  ScratchClose(file);
  return removed;
}

// Closes the sort file, its lock given back first.
void CloseSortFile(KeySort& s) {
  ReleaseFileLocks(s.fileLock, s.file);
  ScratchClose(s.file);
  s.file = kNoFile;
}

// Creates this build's sort file beside the index file under the first free name, and takes
// its lock. False with -120 when no name can be had.
bool CreateSortFile(KeySort& s, int16_t index) {
  for (int16_t n = 0; n < kSortFileNames; ++n) {
    if (!ComposeSortPath(s, IndexDiskPath(IndexAt(index)), n)) break;
    if (FileExists(s.path) && !RemoveDeadSortFile(s.path)) continue;
    s.file = FileCreateExclusive(s.path);
    if (s.file < 0) continue;  // made by another build in between
    if (LockRegion(s.fileLock, s.file, kSortFileLock, 1, 0) == kSuccess) return true;
    FileDelete(s.path);
    CloseSortFile(s);
  }
  s.path[0] = 0;
  RecordFileCause(kCannotOpen, "cannot create the temporary sort file beside index file",
                  IndexDiskPath(IndexAt(index)));
  return false;
}

bool WriteToSortFile(KeySort& s, int64_t offset, const uint8_t* bytes, int32_t count) {
  // Scratch: a build that does not complete starts again from the table, so nothing here needs
  // to reach the disk.
  if (ScratchWriteAt(s.file, offset, bytes, count) != count) {
    RecordError(kWriteFailed);
    return false;
  }
  largestSortFile = std::max(largestSortFile, offset + count);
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
                                   first + static_cast<size_t>(b.at) * recordSize + head, rest) < 0;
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
void SortRun(KeySort& s, int32_t count) {
  if (!s.numeric && !WorldSortOn() && SortRunByBeginnings(s.buffer, count, s.recordSize)) return;
  SortKeyRecords(s.buffer, count, s.recordSize, CompareForSort, &s);
}

// Sorts the `count` key records at the start of the buffer and appends them to the sort file.
bool SpillRun(KeySort& s, int16_t index, int32_t count) {
  SortRun(s, count);
  if (s.file < 0 && !CreateSortFile(s, index)) return false;
  const int32_t bytes = count * s.recordSize;
  if (!WriteToSortFile(s, s.fileBytes, s.buffer, bytes)) return false;
  s.fileBytes += bytes;
  return true;
}

// Whether run a's next key comes out before run b's: the smaller key, and of equal keys the
// lower slot, exactly as the scan over every run chooses.
bool MergesBefore(const KeySort& s, int16_t a, int16_t b) {
  const int c = CompareForMerge(s, s.mergeBuffer + s.runs[a].read, s.mergeBuffer + s.runs[b].read);
  return c != 0 ? c < 0 : a < b;
}

void PlaceInHeap(KeySort& s, int16_t place, int16_t slot) {
  s.heap[place] = slot;
  s.heapPlace[slot] = place;
}

void SiftUp(KeySort& s, int16_t place) {
  const int16_t slot = s.heap[place];
  while (place > 0) {
    const auto parent = static_cast<int16_t>((place - 1) / 2);
    if (!MergesBefore(s, slot, s.heap[parent])) break;
    PlaceInHeap(s, place, s.heap[parent]);
    place = parent;
  }
  PlaceInHeap(s, place, slot);
}

void SiftDown(KeySort& s, int16_t place) {
  const int16_t slot = s.heap[place];
  for (;;) {
    int32_t child = 2 * place + 1;
    if (child >= s.heapSize) break;
    if (child + 1 < s.heapSize && MergesBefore(s, s.heap[child + 1], s.heap[child])) ++child;
    if (!MergesBefore(s, s.heap[child], slot)) break;
    PlaceInHeap(s, place, s.heap[child]);
    place = static_cast<int16_t>(child);
  }
  PlaceInHeap(s, place, slot);
}

// A run's next key changed: its place in the heap follows.
void Resift(KeySort& s, int16_t slot) {
  SiftUp(s, s.heapPlace[slot]);
  SiftDown(s, s.heapPlace[slot]);
}

void BuildHeap(KeySort& s) {
  s.heapSize = s.runCount;
  for (int16_t slot = 0; slot < s.runCount; ++slot)
    PlaceInHeap(s, slot, slot);
  for (int32_t place = s.heapSize / 2 - 1; place >= 0; --place)
    SiftDown(s, static_cast<int16_t>(place));
  s.heapReady = true;
}

// The run in `slot` is used up: the last run takes its slot (and with it the tie rank of that
// slot, as in the scan).
void RemoveRun(KeySort& s, int16_t slot) {
  const auto last = static_cast<int16_t>(s.runCount - 1);
  if (s.heapReady) {
    // Out of the heap: the last heap entry fills the place.
    const int16_t place = s.heapPlace[slot];
    --s.heapSize;
    if (place < s.heapSize) {
      PlaceInHeap(s, place, s.heap[s.heapSize]);
      Resift(s, s.heap[place]);
    }
  }
  s.runs[slot] = s.runs[last];
  --s.runCount;
  if (s.heapReady && slot != last) {
    // The last run is now known by the lower slot number: it can only rise.
    const int16_t place = s.heapPlace[last];
    PlaceInHeap(s, place, slot);
    SiftUp(s, place);
  }
}

// Loads the next part of run `slot` from the sort file into its part of the merge buffer; a run
// with nothing more in the file is used up and removed. A read that fails, or brings less than
// the run has, ends the merge as failed.
void RefillRun(KeySort& s, int16_t slot) {
  RunDescriptor& run = s.runs[slot];
  if (run.filePosition < 0) {
    RemoveRun(s, slot);
    return;
  }
  const int64_t partBytes = int64_t{s.partRecords} * s.recordSize;
  const auto wanted = static_cast<int32_t>(std::min(partBytes, run.fileEnd - run.filePosition));
  run.read = run.part;
  const int32_t got = ScratchReadAt(s.file, run.filePosition, s.mergeBuffer + run.read, wanted);
  if (got != wanted || wanted < s.recordSize || wanted % s.recordSize != 0) {
    RecordError(kReadFailed);
    s.failed = true;
    s.runCount = 0;
    return;
  }
  run.filePosition += got;
  if (run.filePosition >= run.fileEnd) run.filePosition = -1;
  run.end = run.read + got;
}

// Prepares the merge of `n` runs of the set from run `first` on: each gets a part of the merge
// buffer (a larger block when it can be had and is larger than the sort buffer) and its first
// part is read.
void StartMerge(KeySort& s, const RunSet& set, int64_t first, int16_t n) {
  const int64_t blockBytes = int64_t{n} * kMergePartBytes;
  if (blockBytes > int64_t{s.capacity} * s.recordSize && blockBytes > s.mergeBlockBytes) {
    std::free(s.mergeBlock);
    s.mergeBlock = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(blockBytes)));
    s.mergeBlockBytes = s.mergeBlock == nullptr ? 0 : blockBytes;
  }
  if (s.mergeBlock != nullptr && blockBytes <= s.mergeBlockBytes) {
    s.mergeBuffer = s.mergeBlock;
    s.partRecords = kMergePartBytes / s.recordSize;
  } else {
    s.mergeBuffer = s.buffer;
    s.partRecords = s.capacity / n;
  }
  const int64_t runBytes = set.runRecords * s.recordSize;
  const int64_t setEnd = set.base + set.records * s.recordSize;
  s.runCount = n;
  s.currentRun = 0;
  s.heapReady = false;
  for (int16_t k = 0; k < n; ++k) {
    const int64_t start = set.base + (first + k) * runBytes;
    s.runs[k] = RunDescriptor{0, 0, k * s.partRecords * s.recordSize, start,
                              std::min(start + runBytes, setEnd)};
  }
  // Refilling may remove runs and move the last descriptor into the slot: go from the end.
  for (int16_t k = static_cast<int16_t>(n - 1); k >= 0 && !s.failed; --k)
    RefillRun(s, k);
}

// The next key record of the merge in progress, or nullptr when it is used up (or failed).
const uint8_t* NextKey(KeySort& s) {
  // The run the last key came from has moved on (or is used up) since: it is refilled, or
  // leaves, before the next key is chosen.
  if (s.runCount > 0) {
    RunDescriptor& current = s.runs[s.currentRun];
    const int16_t runsBefore = s.runCount;
    if (current.read >= current.end) RefillRun(s, s.currentRun);
    if (s.heapReady && s.runCount == runsBefore) Resift(s, s.currentRun);
  }
  if (s.runCount == 0) return nullptr;
  int16_t chosen = 0;
  if (s.useHeap) {
    if (!s.heapReady) BuildHeap(s);
    chosen = s.heap[0];
  } else {
    for (int16_t slot = 1; slot < s.runCount; ++slot) {
      if (CompareForMerge(s, s.mergeBuffer + s.runs[slot].read,
                          s.mergeBuffer + s.runs[chosen].read) < 0) {
        chosen = slot;
      }
    }
  }
  const uint8_t* record = s.mergeBuffer + s.runs[chosen].read;
  s.runs[chosen].read += s.recordSize;
  s.currentRun = chosen;
  return record;
}

// Merges `n` runs of the set from run `first` on into one run written at `at`.
bool MergeToFile(KeySort& s, const RunSet& set, int64_t first, int16_t n, int64_t at) {
  StartMerge(s, set, first, n);
  int32_t held = 0;
  for (const uint8_t* record = NextKey(s); record != nullptr; record = NextKey(s)) {
    std::memcpy(s.output + held, record, static_cast<size_t>(s.recordSize));
    held += s.recordSize;
    if (held + s.recordSize > kOutputBytes) {
      if (!WriteToSortFile(s, at, s.output, held)) return false;
      at += held;
      held = 0;
    }
  }
  if (s.failed) return false;
  return held == 0 || WriteToSortFile(s, at, s.output, held);
}

// The runs formed in the buffer, merged in passes until one merge takes what is left, which is
// then prepared for NextMergedKey.
bool MergeRuns(KeySort& s, RunSet set) {
  const int64_t fanIn = std::min<int64_t>(kMaxRuns, s.capacity);
  const int64_t half = set.records * s.recordSize;
  while (set.count > fanIn) {
    RunSet longer{set.base == 0 ? half : 0, set.runRecords * fanIn, set.records,
                  (set.count + fanIn - 1) / fanIn};
    for (int64_t j = 0; j < longer.count; ++j) {
      const auto n = static_cast<int16_t>(std::min(fanIn, set.count - j * fanIn));
      const int64_t at = longer.base + j * longer.runRecords * s.recordSize;
      if (!MergeToFile(s, set, j * fanIn, n, at)) return false;
    }
    set = longer;
  }
  StartMerge(s, set, 0, static_cast<int16_t>(set.count));
  return !s.failed;
}

}  // namespace

void SetSortBufferLimitForTesting(int32_t bytes) noexcept {
  sortBufferLimit = bytes > 0 && bytes <= kSortBufferLimit ? bytes : kSortBufferLimit;
}

int64_t LargestSortFileBytes() noexcept {
  return largestSortFile;
}

KeySort* BeginKeySort() noexcept {
  void* memory = AllocBytes(sizeof(KeySort));
  if (memory == nullptr) return nullptr;
  return new (memory) KeySort;
}

void EndKeySort(KeySort* sort) noexcept {
  if (sort == nullptr) return;
  RemoveSortFile(sort);
  FreeSortBuffer(sort);
  sort->~KeySort();
  FreeBlock(sort);
}

int16_t SizeSortBuffer(KeySort* sort, int32_t recordSize) noexcept {
  FreeSortBuffer(sort);
  int32_t size = sortBufferLimit;
  uint8_t* buffer = static_cast<uint8_t*>(AllocBytes(static_cast<size_t>(size)));
  while (buffer == nullptr) {
    size /= 2;
    if (size <= recordSize) {
      size = recordSize;
      buffer = static_cast<uint8_t*>(AllocBytes(static_cast<size_t>(size)));
      if (buffer == nullptr) {
        RecordError(kNoSortBuffer);
        return kFailed;
      }
      break;
    }
    buffer = static_cast<uint8_t*>(AllocBytes(static_cast<size_t>(size)));
  }
  sort->buffer = buffer;
  sort->capacity = size / recordSize;
  sort->recordSize = recordSize;
  return kSuccess;
}

void FreeSortBuffer(KeySort* sort) noexcept {
  std::free(sort->mergeBlock);
  sort->mergeBlock = nullptr;
  sort->mergeBlockBytes = 0;
  FreeBlock(sort->buffer);
  sort->buffer = nullptr;
  sort->mergeBuffer = nullptr;
  sort->capacity = 0;
}

int16_t CollectRuns(KeySort* sort, int16_t index) noexcept {
  KeySort& s = *sort;
  s.keyLength = IndexAt(index)->header.keyLength;
  s.numeric = IndexAt(index)->header.numericKeys != 0;
  s.runCount = 0;
  s.currentRun = 0;
  s.fileBytes = 0;
  s.heapReady = false;
  s.failed = false;
  s.mergeBuffer = s.buffer;
  s.useHeap = s.numeric || !WorldSortOn();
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
  int64_t spills = 0;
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
      uint8_t* slot = s.buffer + held * s.recordSize;
      std::memcpy(slot, key, static_cast<size_t>(s.keyLength));
      std::memcpy(slot + s.keyLength, &record, 4);
      ++held;
      if (held == s.capacity && record != count) {
        if (!SpillRun(s, index, held)) {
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
    SortRun(s, held);
    s.runCount = held > 0 ? 1 : 0;
    s.runs[0] = RunDescriptor{0, held * s.recordSize, 0, -1, -1};
    return kSuccess;
  }
  if (!SpillRun(s, index, held)) return kFailed;
  return MergeRuns(s, RunSet{0, s.capacity, count, spills + 1}) ? kSuccess : kFailed;
}

bool RemoveSortFile(KeySort* sort) noexcept {
  if (sort->file < 0) return true;
  // Deleted while its lock is held, so that no other build ever takes a live file for dead.
  const bool removed = FileDelete(sort->path) == kSuccess;
  if (!removed)
    RecordFileCause(kCannotDeleteSortFile, "cannot delete the temporary sort file", sort->path);
  CloseSortFile(*sort);
  sort->path[0] = 0;
  return removed;
}

const uint8_t* NextMergedKey(KeySort* sort) noexcept {
  return NextKey(*sort);
}

bool SortFailed(const KeySort* sort) noexcept {
  return sort->failed;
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
