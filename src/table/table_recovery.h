// Recovery: putting right what a program that died in the middle of a change left behind, as a
// step of its own before the access that found it goes on.
//
// LockTable only takes locks; when it finds a dead pack's journal or an index carrying the change
// marker of a dead writer, it gives the table's locks back and says so (kRecoveryNeeded, with
// call.recovery). AcquireTable, the way every table operation takes its locks, then runs the
// recovery with the whole table held and asks again:
//
//   dead pack     the journal is rolled back through a handle of its own (table_journal.h)
//   dead batch    the records of a batch append that died before its count are cut
//                 (batch_append.h), before any index is rebuilt from the table
//   marked index  the whole table is taken and the index rebuilt from the records, with record
//                 buffers of the recovery's own: the table's working record, before-image,
//                 current record and claims are exactly as they were afterwards
//
// Each recovery is tried once per call (call.tried); one that fails leaves the file as it was
// (a journal stays, a marker stays) for the next call to try again.
#pragma once

#include <cstdint>

#include "table/table_call.h"
#include "table/table_locks.h"

namespace tarnwick {

// Runs the recovery that call.recovery names for table `table`. The table's locks are given back
// afterwards. 0, or -1 (the error of the failed step recorded: -280 for a journal that cannot be
// undone; a failed rebuild keeps the call's earlier error and answers 0, the index staying marked).
int16_t RecoverTable(TableCall& call, int16_t table) noexcept;
// LockTable, running any recovery it asks for first. 0 or -1 as LockTable answers them.
int16_t AcquireTable(TableCall& call, int16_t table, TableAccess access,
                     int32_t record = 0) noexcept;

}  // namespace tarnwick
