// What `info` and `check` read of an index file by themselves, through the engine's own
// decoding of the header page: the key, its length and kind, the unique flag, the pages, and
// the mark a change that never finished leaves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick::tool {

struct IndexFileInfo {
  std::string keyExpression;
  int keyLength = 0;
  int keysPerPage = 0;
  bool numericKeys = false;
  bool unique = false;
  int64_t rootPage = 0;
  int64_t pageCount = 0;
  int64_t fileSize = 0;
  bool inRange = false;       // header values the engine works with
  bool changeMarked = false;  // a change (a build included) began and never finished
};

// The header of the index file at `path`; nullopt with the reason in *error when it cannot be
// read or is shorter than a header page.
std::optional<IndexFileInfo> ReadIndexFileInfo(const std::string& path, std::string* error);

// The keys of the index: the sum of the key counts of its leaf pages, walked from the root;
// -1 when the tree cannot be walked (a page past the file, a loop, a count out of range).
int64_t CountIndexKeys(const std::string& path, const IndexFileInfo& info);

}  // namespace tarnwick::tool
