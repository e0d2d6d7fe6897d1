// Whole files as bytes, for readFile() and writeFile() and the program's own reads. Plain C
// streams in binary mode, so that no byte is translated on any system.
#pragma once

#include <cstdio>
#include <string>

namespace tarnwick::script {

// The rest of an open stream (standard input, read as bytes); false (errno set) when a read fails.
bool ReadWholeStream(std::FILE* stream, std::string* bytes);
// False (errno set) when the file cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string* bytes);
// Creates or replaces the file; false (errno set) when it cannot be written whole.
bool WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace tarnwick::script
