#include "index/seek_key.h"

#include <cstring>

#include "storage/engine_variables.h"
#include "index/index_file.h"
#include "index/index_open.h"
#include "index/key_search.h"
#include "index/page_stack.h"
#include "table/record_storage.h"
#include "table/table_slot.h"
#include "util/date.h"

namespace tarnwick {

namespace {

constexpr size_t kDateTextLength = 8;

}  // namespace

int16_t SeekKey(const void* value) noexcept {
  TableSlot* table = CurrentTable();
  if (table == nullptr) {
    RecordError(kNoCurrentTable);
    return kFailed;
  }
  const int16_t index = table->activeIndex >= 0 ? table->activeIndex : table->indexChain;
  if (index < 0) {
    RecordError(kNoIndexForSeek);
    return kFailed;
  }
  uint8_t dayKey[kNumericKeyLength];
  const void* key = value;
  if (IndexKeyType(index) == 'D') {
    // Only a text of exactly eight characters can be a date (eight blanks: the blank date).
    const char* text = static_cast<const char*>(value);
    double day = 0;
    if (strnlen(text, kDateTextLength + 1) != kDateTextLength ||
        DateToDayNumber(text, &day) == -1) {
      RecordError(kBadDate);
      return kFailed;
    }
    StoreKeyReal(dayKey, day);
    key = dayKey;
  }
  const int16_t r = IndexSeek(index, key);
  if (r < 0) return kFailed;
  table = CurrentTable();
  if (r == kPastAll) {
    std::memset(WorkingRecord(table), ' ', static_cast<size_t>(table->recordLength));
    table->currentRecord = 0;
    return kPastAll;
  }
  const uint8_t* entry = IndexCurrentEntry(index);
  const int32_t record = entry == nullptr ? 0 : EntryRecord(entry);
  const int16_t v = ReadRecord(record);
  if (v < 0) return kFailed;
  // An entry naming no record of the table: as for the first and last entries.
  if (v != kSuccess) {
    RecordError(kIndexEntryPastEnd);
    return kFailed;
  }
  return r;
}

}  // namespace tarnwick
