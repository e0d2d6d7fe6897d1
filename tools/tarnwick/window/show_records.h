// The records .show prints: read through the engine's batch read (command 1001), every field,
// in the active order with the filter applied, as a script's own read would see them.
#pragma once

#include <string>
#include <vector>

#include "embedding/embedded_host.h"
#include "window/record_display.h"

namespace tarnwick::script {

struct ShownRecords {
  std::vector<ShownColumn> columns;
  std::vector<ShownRecord> records;
  bool atEnd = false;  // the end of the table came before `count` records
};

// Up to `count` records of the current table: from the current record on when
// `fromCurrent`, else from the one after it; from the first record when the table has no
// current one. The current record ends on the last one read. False with the engine's status
// in *status when it refused (no current table, a damaged index).
bool ReadShownRecords(EmbeddedHost& host, int count, bool fromCurrent, ShownRecords* shown,
                      int* status);

}  // namespace tarnwick::script
