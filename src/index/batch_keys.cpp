// The unique-key check of a batch of appended records (index/record_hooks.h): every record's key
// against what the index holds, and the batch's keys against each other.
#include <algorithm>
#include <cstring>

#include "index/index_file.h"
#include "index/index_open.h"
#include "index/index_slot.h"
#include "index/key_cause.h"
#include "index/key_search.h"
#include "index/page_stack.h"
#include "index/record_hooks.h"
#include "storage/block.h"
#include "storage/engine_variables.h"
#include "table/table_chains.h"
#include "table/table_slot.h"

namespace tarnwick {

namespace {

// The keys of the batch for one index, each followed by a zero byte so that it serves as a full
// search key, and the order in which they sort.
class BatchKeys {
 public:
  BatchKeys() = default;
  BatchKeys(const BatchKeys&) = delete;
  BatchKeys& operator=(const BatchKeys&) = delete;
  ~BatchKeys() {
    FreeBlock(keys_);
    FreeBlock(order_);
  }
  bool Make(int16_t index, const char* images, int32_t count, int32_t recordLength) {
    stride_ = IndexAt(index)->header.keyLength + 1;
    keys_ = static_cast<uint8_t*>(AllocBytes(static_cast<size_t>(count) * stride_));
    order_ = static_cast<int32_t*>(AllocBytes(static_cast<size_t>(count) * sizeof(int32_t)));
    if (keys_ == nullptr || order_ == nullptr) {
      RecordError(kNoMemory);
      return false;
    }
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* key = ComputeIndexKey(index, images + static_cast<int64_t>(i) * recordLength);
      if (key == nullptr) return false;
      std::memcpy(Key(i), key, static_cast<size_t>(stride_ - 1));
      Key(i)[stride_ - 1] = 0;
      order_[i] = i;
    }
    return true;
  }
  uint8_t* Key(int32_t i) { return keys_ + static_cast<int64_t>(i) * stride_; }
  int32_t* Order() { return order_; }

 private:
  int32_t stride_ = 0;
  uint8_t* keys_ = nullptr;
  int32_t* order_ = nullptr;
};

// The first image (from 0) whose key index `index` refuses, `count` when none, -1 on failure.
int32_t FirstRefused(int16_t index, const char* images, int32_t count, int32_t recordLength) {
  BatchKeys batch;
  if (!batch.Make(index, images, count, recordLength)) return kFailed;
  int32_t first = count;
  for (int32_t i = 0; i < count && i < first; ++i) {
    const int16_t r = IndexSeek(index, batch.Key(i));
    if (r < 0) return kFailed;
    if (r == kKeyFound) first = i;
  }
  // Equal keys within the batch: the later of two is refused.
  int32_t* order = batch.Order();
  std::sort(order, order + count, [&](int32_t a, int32_t b) {
    const int16_t c = CompareKeys(index, batch.Key(a), batch.Key(b));
    return c != 0 ? c < 0 : a < b;
  });
  for (int32_t k = 1; k < count; ++k) {
    if (CompareKeys(index, batch.Key(order[k - 1]), batch.Key(order[k])) == 0) {
      first = std::min(first, order[k]);
    }
  }
  ReleaseIndexPosition(index);
  return first;
}

}  // namespace

int16_t BatchKeysRefused(int16_t table, const char* images, int32_t count,
                         int32_t* position) noexcept {
  *position = count;
  if (engine.uniqueCheck == 0 || count <= 0) return kSuccess;
  const int32_t recordLength = TableAt(table)->recordLength;
  int16_t result = kSuccess;
  int16_t refusing = -1;
  ForEachIndexOf(table, [&](int16_t i) {
    if (IndexAt(i)->header.uniqueFlag == 0) return false;
    const int32_t refused = FirstRefused(i, images, count, recordLength);
    if (refused < 0) {
      result = kFailed;
      return true;
    }
    if (refused < *position) refusing = i;
    *position = std::min(*position, refused);
    return false;
  });
  if (result != kSuccess) return result;
  if (*position < count) {
    const uint8_t* key =
        ComputeIndexKey(refusing, images + static_cast<int64_t>(*position) * recordLength);
    if (key != nullptr) RecordDuplicateKey(refusing, key);
    RecordError(kDuplicateKey);
    return kDuplicateRefused;
  }
  return kSuccess;
}

}  // namespace tarnwick
