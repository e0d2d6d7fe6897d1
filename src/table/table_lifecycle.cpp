/*
 * Keeps track of which tables are open and which one is current, in the shared engine state. A
 * table counts as open when it is on the open-table chain, so lookups by name and by number both
 * walk it. Names must match exactly, which is why FindOpenTable composes and upper-cases first.
 */
#include "table/table_lifecycle.h"

#include <cstring>

#include "storage/engine_variables.h"
#include "storage/slot_pool.h"
#include "table/file_names.h"
#include "table/table_chains.h"
#include "util/collation.h"

namespace tarnwick {

bool EnsureTablePools() noexcept {
  if (engine.setUpFlag != 0) SetUpPools();
  if (engine.tablePool != nullptr) return true;
  RecordError(kNoMemory);
  return false;
}

int16_t FindComposedTable(const char* composed) noexcept {
  return ForEachOpenTable(
      [composed](int16_t n) { return std::strcmp(TableAt(n)->name, composed) == 0; });
}

int16_t FindOpenTable(const char* name) noexcept {
  char composed[kMaxNameLength + 1];
  AddDefaultExtension(composed, name, kTableExtension);
  UpperText(composed);
  return FindComposedTable(composed);
}

bool TableIsOpen(int16_t n) noexcept {
  // A walk that finds nothing answers -1, so without the first test n = -1 would pass as open.
  return n >= 0 && ForEachOpenTable([n](int16_t open) { return open == n; }) == n;
}

int16_t SelectTable(int16_t n) noexcept {
  if (!TableIsOpen(n)) return -1;
  engine.currentTable = n;
  return n;
}

}  // namespace tarnwick
