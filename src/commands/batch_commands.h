// Many records in one call (commands 1000 and 1001). Both carry records as one text in which
// the ASCII separators delimit: US (0x1F) between the values of a record, RS (0x1E) after each
// record. Neither byte can be stored by these commands, so no value needs quoting; memo texts
// may hold line ends.
#pragma once

#include "commands/engine_call.h"

namespace tarnwick {

inline constexpr char kUnitSeparator = 0x1F;
inline constexpr char kRecordSeparator = 0x1E;

// 1000: appends the records of argument 3 to the current table, the values of each in the order
// of the field names of argument 2 (a comma-separated list; blank: every field in table order),
// strictly (table/field_values.h), as durable steps of at most kBatchStepBytes of records.
void CmdAppendRecords(EngineCall& call) noexcept;
// 1001: moves up to argument 2 steps (negative: backwards) through the current table as command
// 14 does and answers each record reached: "*" for a deleted record, its number, then a US and
// the value of each field of argument 3 (blank: every field), then RS. With "+" in argument 4
// the current record is answered first, as the first step.
void CmdReadRecords(EngineCall& call) noexcept;

// The largest run of record bytes one durable step of command 1000 writes.
inline constexpr int32_t kBatchStepBytes = 4 * 1024 * 1024;
// Command 1001 stops early (answering fewer records, status 0) once its answer passes this.
inline constexpr int32_t kBatchReadAnswerBytes = 8 * 1024 * 1024;

}  // namespace tarnwick
