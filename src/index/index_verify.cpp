#include "index/index_verify.h"

#include <cstring>

#include "index/index_file.h"
#include "index/index_open.h"
#include "index/index_sharing.h"
#include "index/key_search.h"
#include "index/page_stack.h"
#include "storage/block.h"
#include "storage/engine_variables.h"
#include "table/claims.h"
#include "table/navigation.h"
#include "table/record_storage.h"
#include "table/table_lifecycle.h"

namespace tarnwick {

namespace {

// The state of one verification: records seen (record r is bit r % 8 of byte r / 8) and the
// key of the entry checked last.
struct Verification {
  uint8_t* seen = nullptr;
  bool havePrevious = false;
  uint8_t previous[kMaxKeyLength + 1] = {};
};

// Checks the index's current entry against the `count` records the check began with (the
// bitmap's size: a program without this index open may append while the check runs). 0, a
// finding, or -1.
int16_t CheckEntry(int16_t index, int32_t count, Verification* v) {
  const uint8_t* entry = IndexCurrentEntry(index);
  if (entry == nullptr) {
    RecordError(kInternalError);
    return kFailed;
  }
  const int32_t record = EntryRecord(entry);
  if (record < 1 || record > count) return kNoSuchRecord;
  // Claimed before it is read, so that the read keeps the index's position.
  ClaimRecord(record);
  if (ReadRecord(record) < 0) return kFailed;
  const int32_t byte = record / 8;
  const auto bit = static_cast<uint8_t>(1u << (record % 8));
  if ((v->seen[byte] & bit) != 0) return kListedTwice;
  v->seen[byte] = static_cast<uint8_t>(v->seen[byte] | bit);
  const uint8_t* key = ComputeIndexKey(index, WorkingRecord(CurrentTable()));
  if (key == nullptr) return kFailed;
  const auto length = static_cast<size_t>(IndexAt(index)->header.keyLength);
  uint8_t current[kMaxKeyLength + 1] = {};
  std::memcpy(current, key, length);
  // The record read did not move the position: the record was claimed.
  entry = IndexCurrentEntry(index);
  if (entry == nullptr) {
    RecordError(kInternalError);
    return kFailed;
  }
  if (std::memcmp(EntryKey(entry), current, length) != 0) return kKeyDiffers;
  if (v->havePrevious && CompareKeys(index, v->previous, current) > 0) return kOutOfOrder;
  v->havePrevious = true;
  std::memcpy(v->previous, current, length);
  return kSuccess;
}

int32_t WalkAndMark(int16_t index, int32_t count, Verification* v) {
  // Each entry either gives a finding or marks a record not seen before: the walk ends after
  // at most count + 1 entries, whatever the tree's pointers.
  int32_t moved = 1;
  for (int32_t entries = 0; moved == 1 && entries <= count; ++entries) {
    const int16_t r = CheckEntry(index, count, v);
    if (r != kSuccess) return r;
    moved = IndexSkip(index, 1);
  }
  if (moved < 0) return kFailed;
  for (int32_t r = 1; r <= count; ++r) {
    if ((v->seen[r / 8] & (1u << (r % 8))) == 0) return r;
  }
  return kSuccess;
}

}  // namespace

int32_t VerifyIndex(int16_t index) noexcept {
  Verification v;
  if (SelectTable(IndexAt(index)->ownerTable) < 0) return kFailed;
  SelectIndex(index);
  // Read locks only: the table's file byte and its indexes' bytes, shared. They keep out the
  // whole-table work and every change of this index (each takes the index's byte exclusively),
  // and ask nothing of a file opened read-only; the check writes nothing.
  if (LockIndexForRead(index) < 0) return kFailed;
  const int32_t count = RecordCount();
  if (count < 0) return kFailed;
  if (count > kMaxVerifiedRecords) return kTooManyToVerify;
  // Going to the top reads the first listed record: a first entry naming a record past the end
  // of the table fails there (-335, the record buffer blanked by the read), before any check.
  if (GoTop() == kFailed) return kFailed;
  const int16_t first = IndexFirst(index);
  if (first < 0) return kFailed;
  // An index with entries over a table without records, or an empty one over records.
  if (first == kPastAll || count == 0) return first == kPastAll && count == 0 ? 0 : kNoSuchRecord;
  const auto size = static_cast<size_t>((count - 1) / 8 + 2);
  v.seen = static_cast<uint8_t*>(AllocBytes(size));
  if (v.seen == nullptr) return kFailed;
  std::memset(v.seen, 0, size);
  const int32_t r = WalkAndMark(index, count, &v);
  FreeBlock(v.seen);
  return r;
}

}  // namespace tarnwick
