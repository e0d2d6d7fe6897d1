#include "embedding/plugin_search.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

// Plug-in folders relative to the library folder and to the program folder of an install; the
// build sets them from its install layout.
#ifndef TARNWICK_PLUGIN_DIR_FROM_LIBDIR
#define TARNWICK_PLUGIN_DIR_FROM_LIBDIR "tarnwick"
#endif
#ifndef TARNWICK_PLUGIN_DIR_FROM_BINDIR
#define TARNWICK_PLUGIN_DIR_FROM_BINDIR "../lib/tarnwick"
#endif

namespace tarnwick {

namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The resolved path of the running program.
std::string ProgramPath() {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return std::string();
  return std::string(buffer, static_cast<size_t>(length));
}

bool IsFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::string ModuleFolder() {
  // The loader's link map tells a shared library by its name; the program's own entry has an
  // empty name, and its path comes from /proc (argv[0] may be a bare name found on PATH).
  Dl_info info;
  struct link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&ModuleFolder), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) != 0 &&
      map != nullptr && map->l_name != nullptr && map->l_name[0] == '/') {
    char* resolved = realpath(map->l_name, nullptr);
    if (resolved != nullptr) {
      std::string path(resolved);
      std::free(resolved);
      return FolderOf(path);
    }
  }
  return FolderOf(ProgramPath());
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
    if (IsFile(candidate)) return candidate;
  return candidates.front();
}

}  // namespace tarnwick
