// Code libraries on Linux: dlopen, and the loader's link map for the running code's file.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/platform_library.h"

namespace tarnwick::platform {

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

}  // namespace

void* OpenLibrary(const std::string& path, std::string* reason) {
  // A bare file name would make dlopen search the library path instead of the current
  // directory.
  std::string name = path.find('/') == std::string::npos ? "./" + path : path;
  void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* text = dlerror();
    *reason = text != nullptr ? text : "unknown reason";
  }
  return library;
}

void* LibraryFunction(void* library, const char* name) {
  return dlsym(library, name);
}

void CloseLibrary(void* library) {
  dlclose(library);
}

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

bool IsRegularFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace tarnwick::platform
