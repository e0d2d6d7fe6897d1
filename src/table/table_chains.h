// Walks over the engine's chains: the open tables, newest first (from tableChainAnchor along
// prev links), and the open indexes of one table, newest first (from its indexChain along prev
// links).
//
// A visit is called with each table or index number in turn. A visit that answers nothing sees
// every one; a visit that answers a bool ends the walk when it answers true, and the walk
// answers the number it ended at (-1 when it went through to the end). The next number is read
// after the visit, so a visit must not free the item it is given.
#pragma once

#include <cstdint>
#include <type_traits>

#include "storage/engine_variables.h"
#include "storage/slot_pool.h"
#include "table/table_slot.h"

namespace tarnwick {

namespace chains {

template <class Visit>
int16_t Walk(PoolAddress pool, int16_t first, Visit& visit) {
  for (int16_t n = first; n >= 0; n = PoolPrev(pool, n)) {
    if constexpr (std::is_void_v<std::invoke_result_t<Visit&, int16_t>>) {
      visit(n);
    } else if (visit(n)) {
      return n;
    }
  }
  return -1;
}

}  // namespace chains

template <class Visit>
int16_t ForEachOpenTable(Visit visit) {
  if (engine.tablePool == nullptr) return -1;
  return chains::Walk(engine.tablePool, engine.tableChainAnchor, visit);
}

// `table` is an open table.
template <class Visit>
int16_t ForEachIndexOf(int16_t table, Visit visit) {
  return chains::Walk(engine.indexPool, TableAt(table)->indexChain, visit);
}

}  // namespace tarnwick
