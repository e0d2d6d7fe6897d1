// A count with its noun in the right number: "1 record", "0 records", "2 records".
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::tool {

// `noun` is the singular; the plural adds an "s" (every noun the tools count takes one).
std::string Counted(int64_t count, const std::string& noun);

}  // namespace tarnwick::tool
