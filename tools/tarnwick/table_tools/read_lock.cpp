#include "table_tools/read_lock.h"

#include <cstdint>

namespace tarnwick::tool {

namespace {

// The table file's lock byte: the first byte of the lock area, from 2^31 on.
constexpr int64_t kTableFileLock = int64_t{1} << 31;

}  // namespace

TableReadLock::TableReadLock(const std::string& path) {
  file_ = platform::OpenShared(path.c_str(), true);
  if (file_ != platform::kNoNativeFile) {
    locked_ = platform::Lock(file_, kTableFileLock, 1, false, true);
  }
}

TableReadLock::~TableReadLock() {
  if (locked_) platform::Unlock(file_, kTableFileLock, 1);
  if (file_ != platform::kNoNativeFile) platform::Close(file_);
}

}  // namespace tarnwick::tool
