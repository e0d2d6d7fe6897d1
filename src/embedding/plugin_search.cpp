#include "embedding/plugin_search.h"

#include <cstdlib>

#include "platform/platform_library.h"

// Plug-in folders relative to the library folder and to the program folder of an install; the
// build sets them from its install layout.
#ifndef TARNWICK_PLUGIN_DIR_FROM_LIBDIR
#define TARNWICK_PLUGIN_DIR_FROM_LIBDIR "tarnwick"
#endif
#ifndef TARNWICK_PLUGIN_DIR_FROM_BINDIR
#define TARNWICK_PLUGIN_DIR_FROM_BINDIR "../lib/tarnwick"
#endif

namespace tarnwick {

std::string ModuleFolder() {
  return platform::ModuleFolder();
}

std::vector<std::string> PluginCandidates(const std::string& moduleFolder) {
  // Never a name relative to the current directory, which whoever runs the program controls:
  // an unknown folder becomes the root.
  const std::string folder = moduleFolder.empty() ? std::string("/") : moduleFolder;
  return {
      folder + kPluginFileName,
      folder + TARNWICK_PLUGIN_DIR_FROM_LIBDIR "/" + kPluginFileName,
      folder + TARNWICK_PLUGIN_DIR_FROM_BINDIR "/" + kPluginFileName,
  };
}

std::string PluginPath(const std::string& given) {
  if (!given.empty()) return given;
  const char* variable = std::getenv(kPluginPathVariable);
  if (variable != nullptr && *variable != 0) return variable;
  std::vector<std::string> candidates = PluginCandidates(ModuleFolder());
  for (const std::string& candidate : candidates)
    if (platform::IsRegularFile(candidate)) return candidate;
  return candidates.front();
}

}  // namespace tarnwick
