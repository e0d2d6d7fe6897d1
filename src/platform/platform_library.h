// The platform layer for code libraries: loading one at run time, finding its functions, and
// the folder of the file that holds the running code. One implementation per platform
// (posix_library.cpp: dlopen; windows_library.cpp: LoadLibrary), chosen by the build. Used by
// our hosts (src/embedding), never by the engine.
#pragma once

#include <string>

// A shared library's file name for its stem: libSTEM.so on POSIX systems, STEM.dll on Windows.
#ifdef _WIN32
#define TW_SHARED_LIBRARY_NAME(stem) stem ".dll"
#else
#define TW_SHARED_LIBRARY_NAME(stem) "lib" stem ".so"
#endif

namespace tarnwick::platform {

// Loads the library, resolving everything at once. A bare file name is taken relative to the
// current directory, as a user naming a file means, never searched for on the library path.
// Null, with the platform's reason, when it cannot be loaded.
void* OpenLibrary(const std::string& path, std::string* reason);
// The named function of the library, or null.
void* LibraryFunction(void* library, const char* name);
void CloseLibrary(void* library);

// The folder, with its trailing separator, of the file that holds this code: the program, or
// the shared library it was linked into. Empty when unknown.
std::string ModuleFolder();

// Whether a regular file exists under the name (links followed).
bool IsRegularFile(const std::string& path);

}  // namespace tarnwick::platform
