/*
 * Opens a memo file, takes the block size and next free block from its header, and then fetches
 * single memos by block number. Open has to succeed before Read, because it sets the handle, kind
 * and sizes that the other methods share. Read tests the block number against those values and
 * passes it to ReadDbase3, which searches for an end mark, or to ReadCounted, which uses a length
 * stored before the text. Both get their bytes through ReadAt, which seeks each time, so no call
 * depends on where another left the file position.
 */
#include "table_tools/memo_file.h"

#include <cerrno>
#include <cstring>

namespace tarnwick::tool {

namespace {

constexpr int64_t kDbase3BlockSize = 512;
// A dBASE IV memo starts with these four bytes and its length (the 8 bytes included).
constexpr unsigned char kDbase4Signature[] = {0xFF, 0xFF, 0x08, 0x00};

uint32_t Little32(const unsigned char* bytes) {
  // The top byte is widened first, because a byte of 0x80 or more shifted left by 24 would not fit
  // in an int.
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
uint32_t Big32(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
}

}  // namespace

MemoFile::~MemoFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool MemoFile::Open(const std::string& path, MemoKind kind, std::string* error) {
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    *error = "cannot open the memo file " + path + ": " + std::strerror(errno);
    return false;
  }
  kind_ = kind;
  // The size is measured once, here. The later bounds checks use this value, so they do not see a
  // file that grows while it is open.
  if (std::fseek(file_, 0, SEEK_END) != 0 || (fileSize_ = std::ftell(file_)) < 0) {
    *error = "cannot read the memo file " + path;
    return false;
  }
  std::string head;
  // ReadAt cuts head to what the file holds, so a file of 8 to 31 bytes passes here. That is why
  // bytes 20 and 21 are read below only after a test for 22.
  if (!ReadAt(0, 32, &head) || head.size() < 8) {
    *error = "the memo file " + path + " is too short for its header (" +
             std::to_string(fileSize_) + " bytes)";
    return false;
  }
  const auto* data = reinterpret_cast<const unsigned char*>(head.data());
  if (kind == MemoKind::kFoxPro) {
    nextFreeBlock_ = Big32(data);
    // The high byte comes first: 0x00 0x40 means blocks of 64 bytes.
    blockSize_ = data[6] << 8 | data[7];
  } else {
    nextFreeBlock_ = Little32(data);
    blockSize_ = kind == MemoKind::kDbase4 && head.size() >= 22 ? (data[20] | data[21] << 8)
                                                                : kDbase3BlockSize;
  }
  // FoxPro allows blocks of 1 byte up; 0 means the classic 512.
  if (blockSize_ == 0) blockSize_ = kDbase3BlockSize;
  return true;
}

std::string MemoFile::ShortFault() const {
  // With a next free block of 5 and blocks of 512 bytes, the last block given out is 4 and starts
  // at 2048. A file of 2048 bytes is reported and one of 2049 is not, as only the start of that
  // block is tested.
  int64_t last = nextFreeBlock_ - 1;
  if (last < 1 || last * blockSize_ < fileSize_) return std::string();
  return "the memo file's " + std::to_string(fileSize_) + " bytes end before block " +
         std::to_string(last) + ", the last its header says it has given out: it is cut short";
}

bool MemoFile::ReadAt(int64_t offset, size_t count, std::string* bytes) {
  bytes->resize(count);
  if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return false;
  // Cuts the buffer to the bytes really read. Reaching the end of the file is not an error here,
  // so callers must compare the size themselves.
  bytes->resize(std::fread(bytes->data(), 1, count, file_));
  return std::ferror(file_) == 0;
}

bool MemoFile::Read(int64_t block, std::string* text, std::string* fault) {
  text->clear();
  // FoxPro blocks can be smaller than the 512 bytes kept for the header, so block 1 may still lie
  // inside it: with blocks of 64 bytes, the first one accepted is 8.
  if (block < 1 || (kind_ == MemoKind::kFoxPro && block * blockSize_ < 512)) {
    *fault = "memo block " + std::to_string(block) + " lies inside the memo file's header";
    return false;
  }
  if (block >= nextFreeBlock_) {
    *fault = "memo block " + std::to_string(block) + " lies past the memo file's next free block " +
             std::to_string(nextFreeBlock_);
    return false;
  }
  if (block * blockSize_ >= fileSize_) {
    *fault = "memo block " + std::to_string(block) + " lies past the end of the memo file (" +
             std::to_string(fileSize_) + " bytes): the memo file is cut short";
    return false;
  }
  if (kind_ == MemoKind::kDbase3) return ReadDbase3(block, text, fault);
  return ReadCounted(block, text, fault);
}

// The text up to its 0x1A, read a block at a time.
bool MemoFile::ReadDbase3(int64_t block, std::string* text, std::string* fault) {
  std::string chunk;
  for (int64_t at = block * blockSize_; at < fileSize_; at += blockSize_) {
    if (!ReadAt(at, static_cast<size_t>(blockSize_), &chunk)) break;
    size_t end = chunk.find('\x1A');
    if (end != std::string::npos) {
      text->append(chunk, 0, end);
      return true;
    }
    text->append(chunk);
    // A short chunk means the file has ended, so there is no further block to search.
    if (chunk.size() < static_cast<size_t>(blockSize_)) break;
  }
  *fault = "the memo in block " + std::to_string(block) +
           " has no end mark: the memo file ends within it";
  return false;
}

// A length before the text: dBASE IV's after its signature, FoxPro's after the memo's type.
bool MemoFile::ReadCounted(int64_t block, std::string* text, std::string* fault) {
  std::string head;
  int64_t at = block * blockSize_;
  if (!ReadAt(at, 8, &head) || head.size() < 8) {
    *fault = "the memo in block " + std::to_string(block) + " is cut short by the end of the file";
    return false;
  }
  const auto* data = reinterpret_cast<const unsigned char*>(head.data());
  int64_t length;
  if (kind_ == MemoKind::kFoxPro) {
    length = Big32(data + 4);
  } else if (std::memcmp(data, kDbase4Signature, 4) == 0) {
    // The stored length counts its own 8 bytes, so 28 means 20 bytes of text. The sum is done in
    // 64 signed bits so that a stored length below 8 turns negative and is refused below.
    length = static_cast<int64_t>(Little32(data + 4)) - 8;
  } else {
    // dBASE IV tables converted from dBASE III keep memos without the signature.
    return ReadDbase3(block, text, fault);
  }
  // Has to come before the read, because ReadAt sizes its buffer by the length asked for: a
  // damaged length can then never claim more memory than the file has bytes.
  if (length < 0 || at + 8 + length > fileSize_) {
    *fault = "the memo in block " + std::to_string(block) + " says it is " +
             std::to_string(length) + " bytes long; the memo file ends " +
             std::to_string(fileSize_ - at - 8) + " bytes after its start";
    return false;
  }
  if (!ReadAt(at + 8, static_cast<size_t>(length), text) ||
      text->size() != static_cast<size_t>(length)) {
    *fault = "the memo in block " + std::to_string(block) + " cannot be read";
    return false;
  }
  return true;
}

}  // namespace tarnwick::tool
