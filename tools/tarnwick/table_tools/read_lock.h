// The lock a tool holds while it reads a table file by itself: the table's own lock byte, shared
// (the layout is in docs/storage.md), as the engine holds it while it reads records. Pack, range
// removal, memo compaction and index builds of other programs wait until it goes, so the records
// read never move under the reader; appends and rewrites go on.
#pragma once

#include <string>

#include "platform/platform_files.h"

namespace tarnwick::tool {

class TableReadLock {
 public:
  // Waits for the lock. Without it (a file that cannot be opened, a platform that refuses)
  // the reading goes on as it would without other programs.
  explicit TableReadLock(const std::string& path);
  ~TableReadLock();
  TableReadLock(const TableReadLock&) = delete;
  TableReadLock& operator=(const TableReadLock&) = delete;

 private:
  platform::NativeFile file_ = platform::kNoNativeFile;
  bool locked_ = false;
};

}  // namespace tarnwick::tool
