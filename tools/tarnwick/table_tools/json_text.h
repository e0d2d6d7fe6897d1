// JSON string literals for `tarnwick dump --json`.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::tool {

// `text` as a JSON string in quotes. Valid UTF-8 sequences are kept; any other byte (a table's
// code-page text dumped without --encoding) is read as Latin-1 and written as \u00XX, so the
// line is always valid JSON.
std::string JsonString(std::string_view text);

// True when `text` is valid UTF-8 throughout.
bool IsValidUtf8(std::string_view text);

// `text` with every byte that is not part of a valid UTF-8 sequence replaced by U+FFFD.
std::string RepairUtf8(std::string_view text);

// True when `text` is a JSON number as it stands (so a numeric field can be written bare).
bool IsJsonNumber(std::string_view text);

}  // namespace tarnwick::tool
