/*
 * Reads and builds change records as plain bytes at fixed offsets, and holds locks on one byte of
 * given files. SumChangeCounters and PatchedChangeRecord share the offsets above them and go
 * through LoadWord and StoreWord, so both see the same layout. HeldReadLocks stands apart: its
 * locks last as long as its open descriptors.
 */
#include "change_record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "table_image.h"
#include "text_files.h"

namespace tarnwick::stress {

namespace {

constexpr size_t kRecordSize = 4096;
constexpr char kMagic[] = "TWCHANGE";
constexpr size_t kTableEntryAt = 64;
constexpr size_t kIndexEntriesAt = 128;
constexpr size_t kIndexEntrySize = 32;
constexpr int kIndexEntries = 32;
constexpr off_t kReadLockByte = off_t{1} << 31;

uint64_t LoadWord(const std::string& bytes, size_t at) {
  // Words are little-endian, so the highest byte is taken first: bytes 01 02 followed by six zeros
  // give 0x0201 = 513. The uint8_t cast keeps bytes above 0x7F from being sign-extended.
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i)
    value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

void StoreWord(std::string& bytes, size_t at, uint64_t value) {
  for (size_t i = 0; i < 8; ++i)
    bytes[at + i] = static_cast<char>(value >> (8 * i));
}

bool Identity(const std::string& path, uint64_t* device, uint64_t* inode) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  *device = static_cast<uint64_t>(info.st_dev);
  *inode = static_cast<uint64_t>(info.st_ino);
  return true;
}

}  // namespace

std::string ChangeRecordPath(const std::string& dataDir) {
  return dataDir + "/" + kTableName + ".DBF-shm";
}

bool SumChangeCounters(const std::string& path, uint64_t* sum) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes) || bytes.size() < kRecordSize) return false;
  *sum = 0;
  // Four counters, at bytes 80, 88, 96 and 104; the 16 bytes before them hold the device and
  // inode, which must stay out of the sum.
  for (size_t at = kTableEntryAt + 16; at < kTableEntryAt + 48; at += 8)
    *sum += LoadWord(bytes, at);
  for (int k = 0; k < kIndexEntries; ++k) {
    const size_t entry = kIndexEntriesAt + static_cast<size_t>(k) * kIndexEntrySize;
    *sum += LoadWord(bytes, entry + 16) + LoadWord(bytes, entry + 24);
  }
  return true;
}

bool PatchedChangeRecord(const std::string& laidOut, const std::string& tablePath,
                         const std::string& indexPath, uint64_t settled, uint64_t inProgress,
                         std::string* bytes) {
  if (laidOut.size() < kRecordSize || laidOut.compare(0, 8, kMagic) != 0) return false;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t indexDevice = 0;
  uint64_t indexInode = 0;
  // Both files are looked up before *bytes is assigned, so a failure leaves the caller's string as
  // it was.
  if (!Identity(tablePath, &device, &inode) || !Identity(indexPath, &indexDevice, &indexInode))
    return false;
  *bytes = laidOut.substr(0, kRecordSize);
  StoreWord(*bytes, kTableEntryAt, device);
  StoreWord(*bytes, kTableEntryAt + 8, inode);
  for (size_t at = kTableEntryAt + 16; at < kTableEntryAt + 48; at += 8)
    StoreWord(*bytes, at, settled);
  // Must follow the loop, which sets this word to settled as well. With settled 100 and inProgress
  // 1 the word at 80 becomes 101 and those at 88, 96 and 104 stay 100.
  StoreWord(*bytes, kTableEntryAt + 16, settled + inProgress);
  StoreWord(*bytes, kIndexEntriesAt, indexDevice);
  StoreWord(*bytes, kIndexEntriesAt + 8, indexInode);
  StoreWord(*bytes, kIndexEntriesAt + 16, settled);
  StoreWord(*bytes, kIndexEntriesAt + 24, settled);
  return true;
}

std::string RandomBytes(std::mt19937_64& random, size_t length) {
  std::string bytes(length, '\0');
  for (char& c : bytes)
    c = static_cast<char>(random() & 0xFF);
  return bytes;
}

HeldReadLocks::HeldReadLocks(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      held_ = false;
      continue;
    }
    fds_.push_back(fd);
    // Zeroed because open-file-description locks require l_pid to be 0.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kReadLockByte;
    lock.l_len = 1;
    // F_OFD_SETLK fails at once on a conflict. One failure makes held() false, yet the locks
    // already taken stay until Release.
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) held_ = false;
  }
}

HeldReadLocks::~HeldReadLocks() {
  Release();
}

void HeldReadLocks::Release() {
  // Closing the descriptor is what drops its lock; the list is then emptied so that the destructor
  // can call Release again without closing a reused number.
  for (int fd : fds_)
    close(fd);
  fds_.clear();
}

}  // namespace tarnwick::stress
