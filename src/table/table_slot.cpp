/*
 * Turns table numbers into slot addresses; the current-table lookups answer nullptr for a number
 * outside the pool, whereas TableAt checks its number only by assertion.
 */
#include "table/table_slot.h"

#include "storage/engine_variables.h"
#include "storage/error_cause.h"
#include "util/assert.h"

namespace tarnwick {

TableSlot* TableAt(int16_t n) noexcept {
  TW_ASSERT(PoolHolds(engine.tablePool, n));
  return PoolItem<TableSlot>(engine.tablePool, n);
}

TableSlot* CurrentTable() noexcept {
  int16_t n = engine.currentTable;
  // The null test precedes the capacity call; with a capacity of 8, numbers 0 to 7 go on, -1 and 8
  // give nullptr.
  if (n < 0 || engine.tablePool == nullptr || n >= PoolCapacity(engine.tablePool)) return nullptr;
  return TableAt(n);
}

TableSlot* CurrentTableOrError() noexcept {
  TableSlot* table = CurrentTable();
  if (table == nullptr) RecordCause(kNoCurrentTable, "no table is current");
  return table;
}

}  // namespace tarnwick
