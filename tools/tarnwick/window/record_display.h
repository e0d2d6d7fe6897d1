// How the window shows what it prints, in one of its modes (display_modes.h): a value that
// 'put' prints, and the records that .show reads.
#pragma once

#include <string>
#include <vector>

#include "embedding/embedded_host.h"
#include "table_tools/batch_read.h"
#include "window/display_modes.h"

namespace tarnwick::script {

// What 'put' prints for `value` in `mode` (plain and literal are printed by the interpreter
// itself and are not asked for here); lines joined by LF, without the last line end.
std::string ValueDisplay(const Value& value, DisplayMode mode);

using ShownRecord = tool::BatchRecord;

struct ShownColumn {
  std::string name;
  char type = 'C';  // numbers are aligned to the right in column mode
};

// The records as text in `mode`: the record number first (column "#", a deleted record's
// number followed by "*"; in json the members "_record" and, for a deleted record,
// "_deleted"), then the fields. `headers` adds the line of names in plain, column and csv.
// Every line, the last included, ends with LF.
std::string RecordsDisplay(const std::vector<ShownColumn>& columns,
                           const std::vector<ShownRecord>& records, DisplayMode mode, bool headers);

}  // namespace tarnwick::script
