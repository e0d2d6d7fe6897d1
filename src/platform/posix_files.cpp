// Files on Linux and other POSIX systems: descriptors are the file numbers, and the locks are
// open-file-description locks.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/platform_files.h"

namespace tarnwick::platform {

namespace {

// Opens never take a lock: other programs share the files for reading and writing. O_NONBLOCK
// only keeps an open of a FIFO from waiting for a peer; it is dropped again for regular files.
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr mode_t kCreatePermissions = 0666;  // ordinary read-write, narrowed by the umask

// The error number of the last call here that failed, taken before anything else can change
// errno.
int32_t lastFailure = 0;

// Notes errno when `ok` is false; answers `ok`.
bool Noted(bool ok) noexcept {
  if (!ok) lastFailure = errno;
  return ok;
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0) noexcept {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  Noted(fd >= 0);
  return fd;
}

// File numbers are signed 16-bit for the engine and only regular files hold data: a
// directory, FIFO or device behind a data file's name is refused rather than read from (a read
// there could block or never end).
int AdoptDescriptor(int fd) noexcept {
  struct stat info;
  if (fd > INT16_MAX) {
    lastFailure = EMFILE;
    ::close(fd);
    return -1;
  }
  const bool known = Noted(::fstat(fd, &info) == 0);
  if (!known || !S_ISREG(info.st_mode)) {
    // A folder says so; another kind of file has no error number of its own.
    if (known) lastFailure = S_ISDIR(info.st_mode) ? EISDIR : 0;
    ::close(fd);
    return -1;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int64_t Failure() noexcept {
  return errno == EBADF ? kBadFile : kRefused;
}

// Open-file-description locks: they belong to the descriptor's open file, not to the process,
// so another descriptor of the same file closed elsewhere in this process leaves them in place.
bool SetLock(NativeFile file, int64_t offset, int64_t length, short type, bool wait) noexcept {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = static_cast<off_t>(offset);
  request.l_len = static_cast<off_t>(length);
  request.l_pid = 0;
  int rc;
  do {
    rc = ::fcntl(file, wait ? F_OFD_SETLKW : F_OFD_SETLK, &request);
  } while (rc != 0 && errno == EINTR);
  return Noted(rc == 0);
}

}  // namespace

// An unlock request over a span releases every lock of the open file inside it.
const bool kUnlockCoversSpan = true;
// A request over a held lock converts it.
const bool kLockConvertsInPlace = true;

NativeFile OpenShared(const char* path, bool readOnly) noexcept {
  int fd = OpenRetrying(path, (readOnly ? O_RDONLY : O_RDWR) | kOpenFlags);
  return fd < 0 ? kNoNativeFile : AdoptDescriptor(fd);
}

bool CreateEmpty(const char* path, bool exclusive) noexcept {
  int flags = O_RDWR | O_CREAT | O_TRUNC | kOpenFlags | (exclusive ? O_EXCL : 0);
  int fd = OpenRetrying(path, flags, kCreatePermissions);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

NativeFile CreateExclusive(const char* path) noexcept {
  int fd = OpenRetrying(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return kNoNativeFile;
  fd = AdoptDescriptor(fd);
  if (fd < 0) ::unlink(path);
  return fd;
}

bool Delete(const char* path) noexcept {
  return Noted(::unlink(path) == 0);
}

bool Rename(const char* from, const char* to) noexcept {
  return Noted(::rename(from, to) == 0);
}

bool CopyPermissions(NativeFile from, NativeFile to) noexcept {
  struct stat info;
  return ::fstat(from, &info) == 0 && ::fchmod(to, info.st_mode & 07777) == 0;
}

bool LostItsName(NativeFile file) noexcept {
  struct stat info;
  return ::fstat(file, &info) == 0 && info.st_nlink == 0;
}

bool Exists(const char* path) noexcept {
  struct stat info;
  return ::lstat(path, &info) == 0;
}

bool SyncFolderOf(const char* path) noexcept {
  char folder[PATH_MAX];
  if (!FolderOf(path, folder, sizeof folder)) return false;
  const int fd = OpenRetrying(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  ::close(fd);
  return rc == 0;
}

bool Close(NativeFile file) noexcept {
  // On Linux the descriptor is released even when close reports EINTR: never retry it.
  return ::close(file) == 0 || errno == EINTR;
}

int64_t ReadOnce(NativeFile file, void* buffer, size_t count, int64_t offset) noexcept {
  ssize_t n;
  do {
    n = offset < 0 ? ::read(file, buffer, count)
                   : ::pread(file, buffer, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  Noted(n >= 0);
  return n;
}

int64_t WriteOnce(NativeFile file, const void* buffer, size_t count, int64_t offset) noexcept {
  ssize_t n;
  do {
    n = offset < 0 ? ::write(file, buffer, count)
                   : ::pwrite(file, buffer, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  Noted(n >= 0);
  return n;
}

bool Flush(NativeFile file) noexcept {
  int rc;
  do {
    rc = ::fdatasync(file);
  } while (rc != 0 && errno == EINTR);
  return Noted(rc == 0);
}

int64_t Size(NativeFile file) noexcept {
  struct stat info;
  return ::fstat(file, &info) != 0 ? Failure() : info.st_size;
}

bool SetSize(NativeFile file, int64_t length) noexcept {
  // ftruncate zero-fills an extension and leaves the file position alone.
  int rc;
  do {
    rc = ::ftruncate(file, static_cast<off_t>(length));
  } while (rc != 0 && errno == EINTR);
  return Noted(rc == 0);
}

bool OpenedReadOnly(NativeFile file) noexcept {
  int flags = ::fcntl(file, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) == O_RDONLY;
}

bool Lock(NativeFile file, int64_t offset, int64_t length, bool exclusive, bool wait) noexcept {
  return SetLock(file, offset, length, exclusive ? F_WRLCK : F_RDLCK, wait);
}

bool Unlock(NativeFile file, int64_t offset, int64_t length) noexcept {
  return SetLock(file, offset, length, F_UNLCK, false);
}

int32_t LastFailure() noexcept {
  return lastFailure;
}

void ClearFailure() noexcept {
  lastFailure = 0;
}

void FailureText(int32_t number, char* out, size_t size) noexcept {
  if (size == 0) return;
  // strerror_r comes in two kinds; strerror is read at once, and the engine runs one call at a
  // time.
  const char* text = number != 0 ? std::strerror(number) : "";
  std::snprintf(out, size, "%s", text != nullptr ? text : "");
}

size_t FileNameStart(const char* path) noexcept {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
}

bool ExactNameExists(const char* path) noexcept {
  struct stat info;
  return ::stat(path, &info) == 0;
}

bool MatchNameIgnoringCase(char* path, size_t capacity) noexcept {
  const size_t start = FileNameStart(path);
  char folder[PATH_MAX];
  if (!FolderOf(path, folder, sizeof folder)) return false;
  DIR* directory = ::opendir(folder);
  if (directory == nullptr) return false;
  char match[NAME_MAX + 1];
  int matches = 0;
  while (const dirent* entry = ::readdir(directory)) {
    if (strcasecmp(entry->d_name, path + start) != 0) continue;
    if (++matches > 1) break;
    size_t length = std::strlen(entry->d_name);
    if (start + length >= capacity) {
      matches = 2;  // a name that cannot be held is no usable match
      break;
    }
    std::memcpy(match, entry->d_name, length + 1);
  }
  ::closedir(directory);
  if (matches != 1) return false;
  std::strcpy(path + start, match);
  return true;
}

}  // namespace tarnwick::platform
