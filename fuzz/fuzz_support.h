// Shared setup for the fuzz targets: one embedded host with the engine started, working in a
// scratch directory of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::fuzzing {

// Calls Tarnwick(args...) on the fuzzers' shared host (started on first use).
std::string Call(const std::vector<std::string>& args);
// Writes bytes to a file in the scratch directory (the current directory).
void WriteFile(const std::string& name, const unsigned char* data, size_t size);

// Reads a fuzz input from the front: bytes, small numbers and short texts for command
// arguments. Past the end every byte reads as 0 and every text as empty.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // A small signed number as text (record numbers, counts).
  std::string Number() { return std::to_string(static_cast<int8_t>(Byte())); }
  // The next n bytes (fewer at the end).
  std::string Bytes(size_t n) {
    if (n > size_ - at_) n = size_ - at_;
    std::string bytes(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return bytes;
  }
  // A short text: a length byte (at most `most`) and that many bytes.
  std::string Text(size_t most) { return Bytes(Byte() % (most + 1)); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace tarnwick::fuzzing
