#include "table/index_hooks.h"

#include "host/engine_state.h"
#include "index/index_build.h"
#include "index/index_file.h"
#include "index/index_open.h"
#include "index/key_search.h"
#include "index/page_stack.h"
#include "table/record_storage.h"
#include "table/table_slot.h"

namespace tarnwick {

// CloseIndex is the index engine's own (index/index_open.cpp).

void ReleaseIndexPositions(int16_t table) noexcept {
  for (int16_t i = TableAt(table)->indexChain; i >= 0; i = PoolPrev(engine.indexPool, i)) {
    ReleaseIndexPosition(i);
  }
}

// Keeping keys in step with record writes comes with key insertion and deletion; until then a
// written record leaves the indexes as they are (a rebuild brings them up to date).
int16_t CheckUniqueKeys(int16_t, int32_t) noexcept {
  return kSuccess;
}

int16_t UpdateRecordKeys(int16_t, int32_t, bool) noexcept {
  return kSuccess;
}

int16_t RebuildTableIndexes(int16_t table) noexcept {
  if (TableAt(table)->indexChain < 0) return kSuccess;
  const int16_t remembered = engine.currentTable;
  engine.currentTable = table;
  const int16_t r = RebuildIndexes(-1);
  engine.currentTable = remembered;
  return r;
}

int16_t IndexEndRecord(int16_t table, bool last, int32_t* record) noexcept {
  *record = 0;
  const int16_t index = TableAt(table)->activeIndex;
  const int16_t r = last ? IndexLast(index) : IndexFirst(index);
  if (r < 0) return kFailed;
  if (r == kPastAll) return kSuccess;
  const uint8_t* entry = IndexCurrentEntry(index);
  // An entry without a record of the table (a damaged file) is an entry past its end.
  if (entry == nullptr || EntryRecord(entry) < 1) {
    RecordError(kIndexEntryPastEnd);
    return kFailed;
  }
  *record = EntryRecord(entry);
  return kSuccess;
}

int16_t IndexSkipRecord(int16_t table, int32_t n, int32_t* record) noexcept {
  *record = 0;
  const int16_t index = TableAt(table)->activeIndex;
  const int32_t current = TableAt(table)->currentRecord;
  const uint8_t* entry = IndexCurrentEntry(index);
  if (entry == nullptr || EntryRecord(entry) != current) {
    // The index lost its place (its pages were released when another record was read, or it
    // was moved): find the current record's entry again from its key.
    if (ReadRecord(current) < 0) return kFailed;
    const uint8_t* key = ComputeIndexKey(index);
    if (key == nullptr) return kFailed;
    const int16_t found = IndexFindEntry(index, key, current);
    if (found < 0) return kFailed;
    if (found != kKeyFound) {
      RecordError(kKeyNotFound);
      return kFailed;
    }
  }
  const int32_t moved = IndexSkip(index, n);
  if (moved == n) {
    entry = IndexCurrentEntry(index);
    if (entry == nullptr) {
      RecordError(kInternalError);
      return kFailed;
    }
    *record = EntryRecord(entry);
    return kSuccess;
  }
  if (moved == -n) return kFailed;
  return 1;
}

}  // namespace tarnwick
