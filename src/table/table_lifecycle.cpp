#include "table/table_lifecycle.h"

#include <cstring>

#include "host/engine_state.h"
#include "storage/slot_pool.h"
#include "util/collation.h"

namespace tarnwick {

bool EnsureTablePools() noexcept {
  if (engine.setUpFlag != 0) SetUpPools();
  if (engine.tablePool != nullptr) return true;
  RecordError(kNoMemory);
  return false;
}

int16_t FindComposedTable(const char* composed) noexcept {
  if (engine.tablePool == nullptr) return -1;
  for (int16_t n = engine.tableChainAnchor; n >= 0; n = PoolPrev(engine.tablePool, n)) {
    if (std::strcmp(TableAt(n)->name, composed) == 0) return n;
  }
  return -1;
}

int16_t FindOpenTable(const char* name) noexcept {
  char composed[kMaxNameLength + 1];
  AddDefaultExtension(composed, name, ".DBF");
  UpperText(composed);
  return FindComposedTable(composed);
}

bool TableIsOpen(int16_t n) noexcept {
  if (engine.tablePool == nullptr) return false;
  for (int16_t open = engine.tableChainAnchor; open >= 0; open = PoolPrev(engine.tablePool, open)) {
    if (open == n) return true;
  }
  return false;
}

int16_t SelectTable(int16_t n) noexcept {
  if (!TableIsOpen(n)) return -1;
  engine.currentTable = n;
  return n;
}

}  // namespace tarnwick
