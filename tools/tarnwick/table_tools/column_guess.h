// The fields of a table made from a CSV file alone: a name from each column's header, made a
// field name, and a type from the column's values, the narrowest that holds every one of them.
#pragma once

#include <string>
#include <vector>

#include "table_tools/tool_engine.h"

namespace tarnwick::tool {

// A header as a field name: upper case, at most 10 characters, letters, digits and "_" only
// (each run of other bytes becomes one "_"), starting with a letter (else "F" goes first;
// "FIELDn" for a header with nothing usable, n the column from 1), and none of `taken` (a
// repeated name ends in _2, _3 ...).
std::string FieldNameOf(const std::string& header, size_t column,
                        const std::vector<std::string>& taken);

// The field for a column of values, blank ones telling nothing:
//   L when every value is one of T F Y N (either case) or ?;
//   D when every value is a date YYYYMMDD or YYYY-MM-DD;
//   N when every value is a decimal number that an N field holds (up to 19 wide), with the
//     most decimals any value has; a number with a leading zero (007) stays text, which keeps it;
//   C as wide as the longest value (1 at least), or M when that is more than 254 bytes.
FieldInfo GuessField(const std::string& name, const std::vector<const std::string*>& values);

}  // namespace tarnwick::tool
