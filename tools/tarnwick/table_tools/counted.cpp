/*
 * Joins count and noun; only exactly 1 goes without the "s".
 */
#include "table_tools/counted.h"

namespace tarnwick::tool {

std::string Counted(int64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace tarnwick::tool
