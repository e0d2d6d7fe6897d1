// A text built up piece by piece in one engine block, for answers whose length is known only at
// the end (the batch read). It never throws: once memory runs out it stops growing and says so.
#pragma once

#include <cstdint>
#include <cstring>

#include "storage/block.h"

namespace tarnwick {

class TextBuilder {
 public:
  TextBuilder() noexcept = default;
  TextBuilder(const TextBuilder&) = delete;
  TextBuilder& operator=(const TextBuilder&) = delete;
  ~TextBuilder() { FreeBlock(bytes_); }

  void Append(const char* text, int32_t length) noexcept {
    if (!Reserve(length)) return;
    std::memcpy(bytes_ + length_, text, static_cast<size_t>(length));
    length_ += length;
  }
  void Append(char c) noexcept { Append(&c, 1); }
  int32_t length() const noexcept { return length_; }
  // Every byte `from` or `to` appended since `start` becomes `with`.
  void Replace(int32_t start, char from, char to, char with) noexcept {
    for (int32_t i = start; i < length_; ++i) {
      if (bytes_[i] == from || bytes_[i] == to) bytes_[i] = with;
    }
  }
  bool failed() const noexcept { return failed_; }
  // The block, zero-terminated, handed to the caller (nullptr when memory ran out).
  char* Release() noexcept {
    if (failed_ || !Reserve(0)) return nullptr;
    bytes_[length_] = 0;
    char* block = bytes_;
    bytes_ = nullptr;
    return block;
  }

 private:
  bool Reserve(int32_t more) noexcept {
    if (failed_) return false;
    const int64_t needed = int64_t{length_} + more + 1;
    if (needed <= capacity_) return true;
    if (needed > INT32_MAX) {
      failed_ = true;
      return false;
    }
    int64_t capacity = capacity_ < 4096 ? 4096 : capacity_;
    while (capacity < needed)
      capacity *= 2;
    if (capacity > INT32_MAX) capacity = INT32_MAX;
    auto* grown = static_cast<char*>(AllocBytes(static_cast<size_t>(capacity)));
    if (grown == nullptr) {
      failed_ = true;
      return false;
    }
    if (length_ > 0) std::memcpy(grown, bytes_, static_cast<size_t>(length_));
    FreeBlock(bytes_);
    bytes_ = grown;
    capacity_ = static_cast<int32_t>(capacity);
    return true;
  }

  char* bytes_ = nullptr;
  int32_t length_ = 0;
  int32_t capacity_ = 0;
  bool failed_ = false;
};

}  // namespace tarnwick
