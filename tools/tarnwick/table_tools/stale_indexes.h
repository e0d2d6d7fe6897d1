// The index files beside a table that an import did not keep in step. An index file does not
// name its table, so the tool can only tell which ones may be the table's: those whose key
// expression reads one of its fields.
#pragma once

#include <string>
#include <vector>

#include "table_tools/tool_engine.h"

namespace tarnwick::tool {

// The .NDX files in the folder of `tablePath` whose key names a field of `fields`, other than
// the files of `kept` (as they were named); their paths beside the table's, sorted.
std::vector<std::string> IndexesThatMayBeStale(const std::string& tablePath,
                                               const std::vector<FieldInfo>& fields,
                                               const std::vector<std::string>& kept);

}  // namespace tarnwick::tool
