#include "table/navigation.h"

#include <cstring>

#include "storage/engine_variables.h"
#include "table/index_hooks.h"
#include "table/record_storage.h"
#include "table/table_slot.h"

namespace tarnwick {

namespace {

// No record: the buffer is blank and the table stands past its end.
int16_t PastTheEnd(TableSlot* table) {
  std::memset(WorkingRecord(table), ' ', static_cast<size_t>(table->recordLength));
  table->currentRecord = -1;
  return kNoRecord;
}

// Reads the record an index entry names: one past the end of the table (the index was left
// behind by records removed while it was closed) fails with -335 rather than leaving the table
// where it stood, from where the next skip would meet the same entry again.
int16_t ReadIndexedRecord(int32_t record) {
  const int16_t v = ReadRecord(record);
  if (v != kRecordOutOfRange) return v;
  RecordError(kIndexEntryPastEnd);
  return kFailed;
}

int16_t GoToEnd(bool last) {
  TableSlot* table = CurrentTableOrError();
  if (table == nullptr) return kFailed;
  if (table->activeIndex >= 0) {
    // Index order: the first or last entry of the active index names the record.
    int32_t record = 0;
    if (IndexSteps().indexEndRecord(engine.currentTable, last, &record) < 0) return kFailed;
    return record > 0 ? ReadIndexedRecord(record) : PastTheEnd(table);
  }
  const int32_t count = RecordCount();
  if (count < 0) return kFailed;
  if (count > 0) return ReadRecord(last ? count : 1);
  return PastTheEnd(table);
}

}  // namespace

int16_t GoTop() noexcept {
  return GoToEnd(false);
}

int16_t GoBottom() noexcept {
  return GoToEnd(true);
}

namespace {

// Skip(n); with a chunk, a record read in record-number order fills it (ReadRecordAhead).
int16_t SkipReading(int32_t n, RecordChunk* chunk) {
  TableSlot* table = CurrentTableOrError();
  if (table == nullptr) return kFailed;
  int64_t steps = n;
  if (table->currentRecord == 0) {
    int16_t v = GoTop();
    if (v == kFailed || v == kNoRecord) return v;
  } else if (table->currentRecord < 0) {
    int16_t v = GoBottom();
    if (v == kFailed || v == kNoRecord) return v;
    steps += 1;
  }
  if (steps == 0) return kPositioned;

  if (table->activeIndex >= 0) {
    // Index order: the index finds its place at the current record again if it lost it, then
    // steps along its entries.
    int32_t record = 0;
    int16_t v =
        IndexSteps().indexSkipRecord(engine.currentTable, static_cast<int32_t>(steps), &record);
    if (v < 0) return kFailed;
    if (v == 0) return ReadIndexedRecord(record);
  } else {
    const int32_t count = RecordCount();
    if (count < 0) return kFailed;
    const int64_t target = table->currentRecord + steps;
    if (target >= 1 && target <= count) {
      table->currentRecord = static_cast<int32_t>(target);
      if (chunk != nullptr) return ReadRecordAhead(table->currentRecord, steps < 0, chunk);
      return ReadRecord(table->currentRecord);
    }
  }
  // An end was reached: backwards stops on the first record, forwards goes past the last.
  if (steps < 0) {
    int16_t v = GoTop();
    return v == kPositioned ? kStoppedAtTop : v;
  }
  return PastTheEnd(table);
}

}  // namespace

int16_t Skip(int32_t n) noexcept {
  return SkipReading(n, nullptr);
}

int16_t RecordStepper::Step() noexcept {
  const TableSlot* table = CurrentTable();
  if (table != nullptr && table->activeIndex < 0 && table->currentRecord >= 1) {
    const int64_t target = int64_t{table->currentRecord} + step_;
    if (chunk_.Holds(target)) return ReadRecordFromChunk(chunk_, static_cast<int32_t>(target));
  }
  return SkipReading(step_, &chunk_);
}

}  // namespace tarnwick
