// Shared memory on Linux and other POSIX systems: a MAP_SHARED mapping of a small file.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/platform_shared_memory.h"

#if defined(__linux__)
#include <sys/vfs.h>
#endif

namespace tarnwick::platform {

namespace {

// Regular files only, with numbers that fit the engine's 16-bit handles.
NativeFile Adopt(int fd) noexcept {
  struct stat info;
  if (fd < 0) return kNoNativeFile;
  if (fd > INT16_MAX || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return kNoNativeFile;
  }
  return fd;
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0) noexcept {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

#if defined(__linux__)
// File systems whose pages every program on the machine shares, and that only this machine
// mounts. Network and cluster file systems are left out.
constexpr unsigned long kLocalFileSystems[] = {
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // xfs
    0x9123683E,  // btrfs
    0x01021994,  // tmpfs
    0x858458F6,  // ramfs
    0xF2F52010,  // f2fs
    0x2FC12FC1,  // zfs
    0x3153464A,  // jfs
    0x52654973,  // reiserfs
    0x794C7630,  // overlayfs (containers)
};
#endif

}  // namespace

void* MapShared(NativeFile file, size_t size, bool writable) noexcept {
  const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
  void* address = ::mmap(nullptr, size, protection, MAP_SHARED, file, 0);
  return address == MAP_FAILED ? nullptr : address;
}

void UnmapShared(void* address, size_t size) noexcept {
  if (address != nullptr) ::munmap(address, size);
}

bool FileIdentity(NativeFile file, uint64_t* device, uint64_t* inode) noexcept {
  struct stat info;
  if (::fstat(file, &info) != 0) return false;
  *device = static_cast<uint64_t>(info.st_dev);
  *inode = static_cast<uint64_t>(info.st_ino);
  return true;
}

bool SharesPagesLocally(NativeFile file) noexcept {
#if defined(__linux__)
  struct statfs info;
  if (::fstatfs(file, &info) != 0) return false;
  const auto type = static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFul;
  for (unsigned long local : kLocalFileSystems) {
    if (type == local) return true;
  }
  return false;
#else
  (void)file;
  return false;
#endif
}

void BootIdentity(uint8_t out[16]) noexcept {
  std::memset(out, 0, 16);
#if defined(__linux__)
  // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx": the hex digits, two to a byte.
  const int fd = OpenRetrying("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char text[64] = {};
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  int nibble = 0;
  for (ssize_t i = 0; i < got && nibble < 32; ++i) {
    const char c = text[i];
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (value < 0) continue;
    out[nibble / 2] =
        static_cast<uint8_t>(out[nibble / 2] | (nibble % 2 == 0 ? value << 4 : value));
    ++nibble;
  }
#endif
}

NativeFile OpenOrCreateShared(const char* path, NativeFile model, bool* writable) noexcept {
  constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // A file another program deletes between the tries is looked for again, a few times.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = OpenRetrying(path, O_RDWR | kFlags);
    if (fd >= 0) {
      *writable = true;
      return Adopt(fd);
    }
    if (errno == EACCES || errno == EROFS || errno == EPERM) {
      *writable = false;
      return Adopt(OpenRetrying(path, O_RDONLY | kFlags));
    }
    if (errno != ENOENT) return kNoNativeFile;
    fd = OpenRetrying(path, O_RDWR | O_CREAT | O_EXCL | kFlags, 0600);
    if (fd >= 0) {
      // Whoever may write the table may write this file.
      struct stat info;
      if (::fstat(model, &info) == 0) ::fchmod(fd, info.st_mode & 0666);
      *writable = true;
      return Adopt(fd);
    }
    if (errno != EEXIST) return kNoNativeFile;
  }
  return kNoNativeFile;
}

}  // namespace tarnwick::platform
