// Where a host looks for the engine's plug-in library when it is not told.
//
// First match wins:
//   1. a path the program was given (tarnwick --plugin PATH, tw_host_open_plugin);
//   2. the environment variable TARNWICK_PLUGIN;
//   3. the installed places, relative to the file that holds this code (the running program,
//      or libtarnwick.so when the host lives in that library):
//        libtarnwick_xtra.so (tarnwick_xtra.dll on Windows) beside it (the build tree keeps everything in one folder),
//        then the plug-in folder as seen from the library folder (LIBDIR/tarnwick),
//        then the plug-in folder as seen from the program folder (BINDIR/../LIBDIR/tarnwick).
//      The first of them that exists is taken; when none does, the one beside it is named, so
//      the error says where the library was expected.
//
// Nothing in 3 depends on the current directory or on the program that loaded the library
// (python3, for one), so a library installed in a prefix finds its own plug-in and no other.
#pragma once

#include <string>
#include <vector>

#include "platform/platform_library.h"

namespace tarnwick {

inline constexpr char kPluginFileName[] = TW_SHARED_LIBRARY_NAME("tarnwick_xtra");
inline constexpr char kPluginPathVariable[] = "TARNWICK_PLUGIN";

// The library to load: `given` when it is not empty, else by the environment variable, else
// the first installed place that exists.
std::string PluginPath(const std::string& given);

// The installed places of 3 for code that lives in folder `moduleFolder` (ending in '/'), in
// the order they are tried.
std::vector<std::string> PluginCandidates(const std::string& moduleFolder);

// The folder, with its trailing '/', of the file that holds this code; empty when unknown.
std::string ModuleFolder();

}  // namespace tarnwick
