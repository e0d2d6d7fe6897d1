// What each status code means in general, in the words of the user reference's table of codes
// (docs/status-codes.md, from which the build generates the table).
#pragma once

#include <cstdint>

namespace tarnwick {

// The meaning of `code`; "" for a positive code or one the table does not list.
const char* StatusMeaning(int32_t code) noexcept;

}  // namespace tarnwick
