#include "storage/file_layer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "storage/engine_variables.h"
#include "storage/file_locks.h"
#include "util/error_code.h"

namespace tarnwick {

namespace {

// Opens never take a lock: other programs share the files for reading and writing. O_NONBLOCK
// only keeps an open of a FIFO from waiting for a peer; it is dropped again for regular files.
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr mode_t kCreatePermissions = 0666;  // ordinary read-write, narrowed by the umask

FileFaults faults;
int64_t flushCount = 0;

// True when the seam's countdown reaches this operation.
bool FaultFires(int32_t& countdown) noexcept {
  return countdown > 0 && --countdown == 0;
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0) noexcept {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Handles are signed 16-bit numbers and only regular files hold data: a directory, FIFO or
// device behind a data file's name is refused rather than read from (a read there could block
// or never end).
int AdoptDescriptor(int fd) noexcept {
  struct stat info;
  if (fd > INT16_MAX || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int16_t CreateEmpty(const char* path, bool exclusive) noexcept {
  if (path == nullptr) return kFailed;
  int flags = O_RDWR | O_CREAT | O_TRUNC | kOpenFlags | (exclusive ? O_EXCL : 0);
  int fd = OpenRetrying(path, flags, kCreatePermissions);
  if (fd < 0) return kFailed;
  ::close(fd);
  return kSuccess;
}

bool Flush(FileHandle handle) noexcept {
  ++flushCount;
  if (FaultFires(faults.failFlushAt)) return false;
  int rc;
  do {
    rc = ::fdatasync(handle);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// Writes all `count` bytes (at `offset`, or at the current position when offset < 0), going
// on after partial writes. False when any byte could not be written.
bool WriteAll(FileHandle handle, const void* buffer, int32_t count, int32_t offset) noexcept {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  int32_t wanted = count;
  bool shortened = FaultFires(faults.shortWriteAt);
  if (shortened) wanted = count / 2;
  int32_t done = 0;
  while (done < wanted) {
    ssize_t n = offset < 0 ? ::write(handle, bytes + done, static_cast<size_t>(wanted - done))
                           : ::pwrite(handle, bytes + done, static_cast<size_t>(wanted - done),
                                      static_cast<off_t>(offset) + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<int32_t>(n);
  }
  return !shortened;
}

// Reads up to `count` bytes, going on after partial reads until the end of the file.
int32_t ReadSome(FileHandle handle, void* buffer, uint16_t count, int32_t offset) noexcept {
  if (FaultFires(faults.failReadAt)) return kFailed;
  auto* bytes = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    ssize_t n = offset < 0 ? ::read(handle, bytes + done, static_cast<size_t>(count - done))
                           : ::pread(handle, bytes + done, static_cast<size_t>(count - done),
                                     static_cast<off_t>(offset) + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kFailed;
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

}  // namespace

namespace {

FileOpenedObserver openedObserver = nullptr;

void TellOpened(FileHandle handle, bool readOnly) {
  if (openedObserver != nullptr) openedObserver(handle, readOnly);
}

}  // namespace

void SetFileOpenedObserver(FileOpenedObserver observer) noexcept {
  openedObserver = observer;
}

FileHandle FileOpen(const char* path, int16_t readOnly) noexcept {
  if (path == nullptr) return kNoFile;
  bool asReadOnly = readOnly == 1;
  int fd = OpenRetrying(path, (asReadOnly ? O_RDONLY : O_RDWR) | kOpenFlags);
  if (fd < 0) return kNoFile;
  fd = AdoptDescriptor(fd);
  if (fd < 0) return kNoFile;
  auto handle = static_cast<FileHandle>(fd);
  TellOpened(handle, asReadOnly);
  return handle;
}

int16_t FileCreateEmpty(const char* path) noexcept {
  return CreateEmpty(path, false);
}

FileHandle FileCreateExclusive(const char* path) noexcept {
  if (path == nullptr) return kNoFile;
  int fd = OpenRetrying(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return kNoFile;
  fd = AdoptDescriptor(fd);
  if (fd < 0) {
    ::unlink(path);
    return kNoFile;
  }
  const auto handle = static_cast<FileHandle>(fd);
  TellOpened(handle, false);
  return handle;
}

FileHandle OpenDataFile(const char* path, int16_t mode, int16_t readOnly) noexcept {
  if (mode == kCreateNew || mode == kCreateOrReplace) {
    if (readOnly == 1) {
      RecordError(kWriteFailed);
      return kNoFile;
    }
    if (mode == kCreateNew) {
      FileHandle existing = FileOpen(path, readOnly);
      if (existing >= 0) {
        FileClose(existing);
        RecordError(kCannotCreate);
        return kNoFile;
      }
      // Exclusive: a file that appeared since the check above, or one that exists but could
      // not be opened, is never truncated.
      if (CreateEmpty(path, true) != kSuccess) {
        RecordError(kCannotCreate);
        return kNoFile;
      }
    } else {
      FileDelete(path);  // a missing file is fine
      if (FileCreateEmpty(path) != kSuccess) {
        RecordError(kCannotCreate);
        return kNoFile;
      }
    }
  }
  FileHandle handle = FileOpen(path, readOnly);
  if (handle < 0) {
    bool created = mode == kCreateNew || mode == kCreateOrReplace;
    RecordError(created ? kCannotCreate : kCannotOpen);
    return kNoFile;
  }
  return handle;
}

int16_t FileDelete(const char* path) noexcept {
  if (path == nullptr) return kFailed;
  return ::unlink(path) == 0 ? kSuccess : kFailed;
}

bool FileExists(const char* path) noexcept {
  struct stat info;
  return path != nullptr && ::lstat(path, &info) == 0;
}

int16_t SyncFolderOf(const char* path) noexcept {
  if (path == nullptr) return kFailed;
  char folder[4096];
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::strcpy(folder, ".");
  } else {
    const size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (length >= sizeof folder) return kFailed;
    std::memcpy(folder, path, length);
    folder[length] = 0;
  }
  const int fd = OpenRetrying(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return kFailed;
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  ::close(fd);
  return rc == 0 ? kSuccess : kFailed;
}

int16_t FileClose(FileHandle handle) noexcept {
  if (handle < 0) return kFailed;
  // A file opened read-only has nothing to flush (how it was opened counts, not a mark a script
  // may have rewritten). A failed flush is reported, and the descriptor is released all the
  // same.
  const bool flushed = FileOpenedReadOnly(handle) || Flush(handle);
  ReleaseFileLocks(handle);
  // On Linux the descriptor is released even when close reports EINTR: never retry it.
  const bool closed = ::close(handle) == 0 || errno == EINTR;
  return flushed && closed ? 1 : kFailed;
}

int32_t FileRead(FileHandle handle, void* buffer, uint16_t count) noexcept {
  if (handle < 0) return kFailed;
  return ReadSome(handle, buffer, count, -1);
}

int32_t FileWrite(FileHandle handle, const void* buffer, int32_t count) noexcept {
  if (handle < 0 || count < 0) return kFailed;
  if (!WriteAll(handle, buffer, count, -1) || !Flush(handle)) return kFailed;
  return count;
}

int16_t FileSeek(FileHandle handle, int32_t offset) noexcept {
  if (handle < 0) return kSeekNotOpen;
  off_t position = ::lseek(handle, static_cast<off_t>(offset), SEEK_SET);
  if (position < 0) return errno == EBADF ? kSeekNotOpen : kSeekInvalid;
  struct stat info;
  if (::fstat(handle, &info) != 0) return errno == EBADF ? kSeekNotOpen : kSeekInvalid;
  // At or past the end the position stays where it was set: the next write extends the file.
  return position >= info.st_size ? kSeekPastEnd : kSuccess;
}

int32_t FileSize(FileHandle handle) noexcept {
  if (handle < 0) return kFailed;
  struct stat info;
  // Offsets are signed 32-bit throughout the engine: a longer file has no size it can use.
  if (::fstat(handle, &info) != 0 || info.st_size > INT32_MAX) return kFailed;
  return static_cast<int32_t>(info.st_size);
}

int16_t FileSetSize(FileHandle handle, int32_t length) noexcept {
  if (handle < 0 || length < 0) return kFailed;
  // ftruncate zero-fills an extension and leaves the file position alone.
  int rc;
  do {
    rc = ::ftruncate(handle, static_cast<off_t>(length));
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? kSuccess : kFailed;
}

int32_t FileReadAt(FileHandle handle, int32_t offset, void* buffer, uint16_t count) noexcept {
  if (handle < 0 || offset < 0) return kFailed;
  return ReadSome(handle, buffer, count, offset);
}

int32_t FileWriteAt(FileHandle handle, int32_t offset, const void* buffer, int32_t count) noexcept {
  if (handle < 0 || offset < 0 || count < 0) return kFailed;
  if (!WriteAll(handle, buffer, count, offset) || !Flush(handle)) return kFailed;
  return count;
}

int32_t FileWriteAtUnflushed(FileHandle handle, int32_t offset, const void* buffer,
                             int32_t count) noexcept {
  if (handle < 0 || offset < 0 || count < 0) return kFailed;
  return WriteAll(handle, buffer, count, offset) ? count : kFailed;
}

void SetFileFaults(const FileFaults& newFaults) noexcept {
  faults = newFaults;
}

int64_t FileFlushCount() noexcept {
  return flushCount;
}

bool FileOpenedReadOnly(FileHandle handle) noexcept {
  int flags = ::fcntl(handle, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) == O_RDONLY;
}

}  // namespace tarnwick
