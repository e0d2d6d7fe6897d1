// Values as the tools show them in columns: on one line, and measured in characters.
#pragma once

#include <cstddef>
#include <string>

namespace tarnwick::tool {

// Line breaks and tabs of a value as \r, \n and \t, so that a record stays on its line.
std::string OneLine(const std::string& value);

// The display width of a UTF-8 text: bytes that continue a character take no room.
size_t Width(const std::string& text);

}  // namespace tarnwick::tool
