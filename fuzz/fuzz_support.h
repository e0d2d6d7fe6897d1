// Shared setup for the fuzz targets: one embedded host with the engine started, working in a
// scratch directory of its own.
#pragma once

#include <string>
#include <vector>

namespace tarnwick::fuzzing {

// Calls Tarnwick(args...) on the fuzzers' shared host (started on first use).
std::string Call(const std::vector<std::string>& args);
// Writes bytes to a file in the scratch directory (the current directory).
void WriteFile(const std::string& name, const unsigned char* data, size_t size);

}  // namespace tarnwick::fuzzing
