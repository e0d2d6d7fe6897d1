// An open index in memory: the IndexSlot kept in the index pool, and the PageBuffer items of the
// page-buffer pool that hold the pages of its current path. Indexes and pages are named by their
// pool index, never by address: a pool moves when it grows, so holders recompute addresses
// after any call that may allocate in the same pool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/file_layer.h"
#include "storage/slot_pool.h"

namespace tarnwick {

struct CompiledExpression;
struct IndexPageCache;

inline constexpr int32_t kIndexPageSize = 512;
// Bytes 0..279 of the header page are the header fields; the rest of the page is never read.
inline constexpr int32_t kIndexHeaderSize = 280;
inline constexpr int16_t kMaxKeyLength = 100;
inline constexpr int16_t kMinKeysPerPage = 4;
inline constexpr int16_t kMaxKeysPerPage = 50;
inline constexpr int16_t kUniqueFlag = 0x0100;  // byte 22 is 0, byte 23 is 1
inline constexpr int kKeyExpressionSize = 256;

// The header fields in file order and with their widths in the file. They are decoded from the
// file at open and encoded again when the header page is written, so the two reserved fields
// travel along unchanged.
struct IndexHeader {
  int32_t rootPage;
  int32_t pageCount;  // pages in the file, header included: the number the next new page gets
  int32_t reserved8;
  int16_t keyLength;    // 1..100
  int16_t keysPerPage;  // 4..50 (without the wide-children mark, index_file.h)
  int16_t numericKeys;  // non-zero: keys are 8-byte reals (numeric and date keys)
  int16_t entrySize;    // keyLength rounded up to even, plus 8
  int16_t reserved20;
  int16_t uniqueFlag;  // kUniqueFlag for a unique index
  char keyExpression[kKeyExpressionSize];
  // Not a field of its own: the mark in the file's keysPerPage that says a full inner page may
  // keep the high half of its last child in the page's bytes 2..3 (index_file.h).
  bool wideChildren;
};
static_assert(offsetof(IndexHeader, keyExpression) + kKeyExpressionSize == kIndexHeaderSize,
              "header fields are the first 280 bytes");

// Item of the index pool; the first two words are the pool's link words. The indexes of one
// table form a chain from the table's indexChain (the newest) through poolPrev to older ones.
//
// The file's name is kept in a block of its own (`fileName`): the identity (the name composed
// with ".NDX" and upper-cased, which FindOpenIndex compares), followed by the path of the file
// on disk with its letter case kept (the sort file of a build goes into that folder). Both
// texts inline would not fit the pool's item size next to a 64-bit expression pointer.
struct IndexSlot {
  int16_t poolNext;
  int16_t poolPrev;
  FileHandle fileHandle;  // -1 until the file is open
  int16_t ownerTable;
  int16_t topPage;  // deepest PageBuffer of the position stack, -1 without a position
  char keyType;     // 'C', 'N' or 'D'
  // 1 while the file's header page carries the change marker this engine wrote
  // (index/index_sharing.h): from before the first page of a change is written until the change
  // is complete.
  char changeMarked;
  // 1 once the change in progress has written a page: its end counts one change more.
  char changeWritten;
  char* fileName;                  // identity, NUL, disk path, NUL
  CompiledExpression* keyProgram;  // owned; nullptr when not compiled
  IndexPageCache* pageCache;       // owned (index/page_cache.h); nullptr when none
  // The header's change count (index/index_sharing.h) as last read under the lock or written by
  // this program: the count under which the cached pages are the file's.
  uint64_t changeCount;
  IndexHeader header;
  // Where the position stood when it was last released (index/leaf_resume.h): a hint only,
  // trusted after it has been checked against the file again.
  struct {
    int32_t pageNumber;  // 0: nothing remembered
    int32_t record;
    int16_t entry;
    uint8_t key[kMaxKeyLength];
  } released;
  // The walk along the index that skips are making (index/index_walk.h).
  struct {
    int32_t record;  // where the last skip of the walk landed; 0: no walk
    int64_t steps;   // the walk's net move in entries since it began
    uint64_t changeCount;
  } walk;
};
static_assert(sizeof(IndexSlot) <= kIndexItemSize, "IndexSlot must fit its pool item");

// Item of the page-buffer pool: one page of an index path. poolPrev leads toward the root,
// poolNext toward the deeper page. The image is the node page in memory form (numeric keys in
// native byte order) followed by two spare bytes. Pool items come zero-filled and only 512
// bytes are ever read or written into the image, so the spare bytes stay 0. No child pointer is
// read from them: ChildPage takes 16 bits at offset 510 (index_file.h).
struct PageBuffer {
  int16_t poolNext;
  int16_t poolPrev;
  int32_t pageNumber;
  int16_t currentEntry;
  uint8_t page[kIndexPageSize + 2];
};
static_assert(sizeof(PageBuffer) == kPageItemSize, "PageBuffer is exactly one pool item");
static_assert(alignof(PageBuffer) <= 4, "page items lie at 4-byte strides");

IndexSlot* IndexAt(int16_t index) noexcept;
PageBuffer* PageAt(int16_t buffer) noexcept;

// Identity and disk path of an index (both NUL-terminated).
const char* IndexIdentity(const IndexSlot* slot) noexcept;
const char* IndexDiskPath(const IndexSlot* slot) noexcept;

}  // namespace tarnwick
