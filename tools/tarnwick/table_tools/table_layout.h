// The fields of a new table as `tarnwick import --create` takes them and `--dry-run` shows them:
// "NAME,C,20;AGE,N,3,0;BORN,D", one definition a field, separated by ";". Command 33 reads its
// definitions by type: a length after C, a length and decimals after N, nothing after D, L and
// M, so a stray length there would be read as the next field's name; the layout drops it.
#pragma once

#include <string>
#include <vector>

#include "table_tools/tool_engine.h"

namespace tarnwick::tool {

// The fields of a layout; false with the reason in *error ("'AGE,N': a N field needs a length").
// N takes its decimals as 0 when they are left out; a length after D, L or M is dropped.
bool ParseLayout(const std::string& layout, std::vector<FieldInfo>* fields, std::string* error);

// The layout of `fields`, as ParseLayout reads it.
std::string LayoutText(const std::vector<FieldInfo>& fields);

// Arguments 3 and 4 of command 33: the field count and the definitions.
std::string CreateCount(const std::vector<FieldInfo>& fields);
std::string CreateDefinitions(const std::vector<FieldInfo>& fields);

}  // namespace tarnwick::tool
