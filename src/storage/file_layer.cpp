#include "storage/file_layer.h"

#include <cstdio>
#include <cstring>

#include "platform/platform_files.h"
#include "storage/engine_variables.h"
#include "storage/file_locks.h"
#include "util/error_code.h"

namespace tarnwick {

namespace {

FileFaults faults;
int64_t flushCount = 0;

// True when the seam's countdown reaches this operation.
bool FaultFires(int32_t& countdown) noexcept {
  return countdown > 0 && --countdown == 0;
}

int16_t CreateEmpty(const char* path, bool exclusive) noexcept {
  if (path == nullptr) return kFailed;
  return platform::CreateEmpty(path, exclusive) ? kSuccess : kFailed;
}

bool Flush(FileHandle handle) noexcept {
  ++flushCount;
  if (FaultFires(faults.failFlushAt)) return false;
  return platform::Flush(handle);
}

// Writes all `count` bytes at `offset` (not negative), going on after partial writes. False
// when any byte could not be written.
bool WriteAll(FileHandle handle, const void* buffer, int32_t count, int64_t offset) noexcept {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  int32_t wanted = count;
  bool shortened = FaultFires(faults.shortWriteAt);
  if (shortened) wanted = count / 2;
  int32_t done = 0;
  while (done < wanted) {
    int64_t n = platform::WriteOnce(handle, bytes + done, static_cast<size_t>(wanted - done),
                                    offset + done);
    if (n <= 0) return false;
    done += static_cast<int32_t>(n);
  }
  return !shortened;
}

// Reads up to `count` bytes at `offset` (not negative), going on after partial reads until the
// end of the file.
int32_t ReadSome(FileHandle handle, void* buffer, int32_t count, int64_t offset) noexcept {
  if (FaultFires(faults.failReadAt)) return kFailed;
  auto* bytes = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    int64_t n =
        platform::ReadOnce(handle, bytes + done, static_cast<size_t>(count - done), offset + done);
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
  const int fd = platform::OpenShared(path, asReadOnly);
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
  const int fd = platform::CreateExclusive(path);
  if (fd < 0) return kNoFile;
  const auto handle = static_cast<FileHandle>(fd);
  TellOpened(handle, false);
  return handle;
}

namespace {

// Records `code` with the words "VERB KIND" and the path; answers no file.
FileHandle FileFails(int16_t code, const char* verb, const char* kind, const char* path) {
  char words[64];
  std::snprintf(words, sizeof words, "%s %s", verb, kind);
  RecordFileCause(code, words, path);
  return kNoFile;
}

}  // namespace

FileHandle OpenDataFile(const char* path, int16_t mode, int16_t readOnly,
                        const char* kind) noexcept {
  if (mode == kCreateNew || mode == kCreateOrReplace) {
    if (readOnly == 1) {
      platform::ClearFailure();
      return FileFails(kWriteFailed, "a read-only open cannot create", kind, path);
    }
    if (mode == kCreateNew) {
      FileHandle existing = FileOpen(path, readOnly);
      if (existing >= 0) {
        FileClose(existing);
        platform::ClearFailure();
        FileFails(kCannotCreate, "cannot create", kind, path);
        AddCauseWords(": the file exists");
        return kNoFile;
      }
      // Exclusive: a file that appeared since the check above, or one that exists but could
      // not be opened, is never truncated.
      if (CreateEmpty(path, true) != kSuccess) {
        return FileFails(kCannotCreate, "cannot create", kind, path);
      }
    } else {
      FileDelete(path);  // a missing file is fine
      if (FileCreateEmpty(path) != kSuccess) {
        return FileFails(kCannotCreate, "cannot create", kind, path);
      }
    }
  }
  FileHandle handle = FileOpen(path, readOnly);
  if (handle < 0) {
    bool created = mode == kCreateNew || mode == kCreateOrReplace;
    if (created) return FileFails(kCannotCreate, "cannot open the new", kind, path);
    return FileFails(kCannotOpen, "cannot open", kind, path);
  }
  return handle;
}

int16_t FileDelete(const char* path) noexcept {
  if (path == nullptr) return kFailed;
  return platform::Delete(path) ? kSuccess : kFailed;
}

int16_t FileRename(const char* from, const char* to) noexcept {
  if (from == nullptr || to == nullptr || FaultFires(faults.failRenameAt)) return kFailed;
  return platform::Rename(from, to) ? kSuccess : kFailed;
}

int16_t FileCopyPermissions(FileHandle from, FileHandle to) noexcept {
  if (from < 0 || to < 0) return kFailed;
  return platform::CopyPermissions(from, to) ? kSuccess : kFailed;
}

bool FileLostItsName(FileHandle handle) noexcept {
  return handle >= 0 && platform::LostItsName(handle);
}

bool FileExists(const char* path) noexcept {
  return path != nullptr && platform::Exists(path);
}

int16_t SyncFolderOf(const char* path) noexcept {
  if (path == nullptr) return kFailed;
  return platform::SyncFolderOf(path) ? kSuccess : kFailed;
}

int16_t FileClose(FileHandle handle) noexcept {
  if (handle < 0) return kFailed;
  // A file opened read-only has nothing to flush (how it was opened counts, not a mark a script
  // may have rewritten). A failed flush is reported, and the descriptor is released all the
  // same.
  const bool flushed = FileOpenedReadOnly(handle) || Flush(handle);
  // The call's list must not name a handle number the next open may reuse.
  if (engine.locks != nullptr) ReleaseFileLocks(*engine.locks, handle);
  ForgetWhileOpen(handle);
  const bool closed = platform::Close(handle);
  return flushed && closed ? kSuccess : kFailed;
}

int32_t FileSize(FileHandle handle) noexcept {
  if (handle < 0) return kFailed;
  // Offsets are signed 32-bit throughout the engine: a longer file has no size it can use.
  const int64_t size = platform::Size(handle);
  if (size < 0 || size > INT32_MAX) return kFailed;
  return static_cast<int32_t>(size);
}

bool FileBeyondOffsets(FileHandle handle) noexcept {
  return handle >= 0 && platform::Size(handle) > INT32_MAX;
}

int16_t FileSetSize(FileHandle handle, int32_t length) noexcept {
  if (handle < 0 || length < 0) return kFailed;
  return platform::SetSize(handle, length) ? kSuccess : kFailed;
}

int32_t FileReadAt(FileHandle handle, int32_t offset, void* buffer, uint16_t count) noexcept {
  return ScratchReadAt(handle, offset, buffer, count);
}

int32_t FileWriteAt(FileHandle handle, int32_t offset, const void* buffer, int32_t count) noexcept {
  if (handle < 0 || offset < 0 || count < 0) return kFailed;
  if (!WriteAll(handle, buffer, count, offset) || !Flush(handle)) return kFailed;
  return count;
}

int32_t FileWriteAtUnflushed(FileHandle handle, int32_t offset, const void* buffer,
                             int32_t count) noexcept {
  return ScratchWriteAt(handle, offset, buffer, count);
}

int16_t FileFlush(FileHandle handle) noexcept {
  if (handle < 0) return kFailed;
  return Flush(handle) ? kSuccess : kFailed;
}

int32_t ScratchReadAt(FileHandle handle, int64_t offset, void* buffer, int32_t count) noexcept {
  if (handle < 0 || offset < 0 || count < 0) return kFailed;
  return ReadSome(handle, buffer, count, offset);
}

int32_t ScratchWriteAt(FileHandle handle, int64_t offset, const void* buffer,
                       int32_t count) noexcept {
  if (handle < 0 || offset < 0 || count < 0) return kFailed;
  return WriteAll(handle, buffer, count, offset) ? count : kFailed;
}

int16_t ScratchClose(FileHandle handle) noexcept {
  if (handle < 0) return kFailed;
  if (engine.locks != nullptr) ReleaseFileLocks(*engine.locks, handle);
  return platform::Close(handle) ? kSuccess : kFailed;
}

FileFaults PendingFileFaults() noexcept {
  return faults;
}

void SetFileFaults(const FileFaults& newFaults) noexcept {
  faults = newFaults;
}

int64_t FileFlushCount() noexcept {
  return flushCount;
}

bool FileOpenedReadOnly(FileHandle handle) noexcept {
  return platform::OpenedReadOnly(handle);
}

}  // namespace tarnwick
