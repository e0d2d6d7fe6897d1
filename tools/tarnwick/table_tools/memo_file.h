// Reading memo texts from a memo file of any variant (table_variant.h), for the tools' reader.
// Nothing is trusted: a block number past the file or its next free block, a length that runs
// past the end of the file, a text with no end are faults, told in words, never a crash or a
// read of the whole disk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "table_tools/table_variant.h"

namespace tarnwick::tool {

class MemoFile {
 public:
  MemoFile() = default;
  ~MemoFile();
  MemoFile(const MemoFile&) = delete;
  MemoFile& operator=(const MemoFile&) = delete;

  // Opens `path` read-only as a memo file of `kind`; false with the reason in *error.
  bool Open(const std::string& path, MemoKind kind, std::string* error);
  bool IsOpen() const { return file_ != nullptr; }

  // The memo that starts at `block`; false with what is wrong in *fault.
  bool Read(int64_t block, std::string* text, std::string* fault);

  // What is wrong when the file ends before the last block its header says it has given out
  // (the file was cut short); empty when nothing.
  std::string ShortFault() const;

  int64_t blockSize() const { return blockSize_; }
  int64_t nextFreeBlock() const { return nextFreeBlock_; }
  int64_t fileSize() const { return fileSize_; }

 private:
  bool ReadAt(int64_t offset, size_t count, std::string* bytes);
  bool ReadDbase3(int64_t block, std::string* text, std::string* fault);
  bool ReadCounted(int64_t block, std::string* text, std::string* fault);

  std::FILE* file_ = nullptr;
  MemoKind kind_ = MemoKind::kDbase3;
  int64_t blockSize_ = 512;
  int64_t nextFreeBlock_ = 0;
  int64_t fileSize_ = 0;
};

}  // namespace tarnwick::tool
