// What both platforms' file layers share, over their own FileNameStart.
#include "platform/platform_files.h"

#include <cstring>

namespace tarnwick::platform {

bool FolderOf(const char* path, char* folder, size_t size) noexcept {
  const size_t start = FileNameStart(path);
  if (start == 0) {
    if (size < 2) return false;
    std::strcpy(folder, ".");
    return true;
  }
  if (start >= size) return false;
  std::memcpy(folder, path, start);
  folder[start] = 0;
  return true;
}

}  // namespace tarnwick::platform
