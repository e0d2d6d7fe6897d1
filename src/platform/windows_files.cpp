// Files on Windows. A file number indexes a table of open handles, each with the position that
// reads and writes without an offset use: every read and write names its offset (OVERLAPPED),
// since a positioned call on a Windows handle would move the handle's own position, and a
// positioned call must leave the position alone. Locks are LockFileEx locks, which cannot span
// several held locks when given back nor change mode in place.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>

#include "platform/platform_files.h"
#include "platform/windows_handles.h"

namespace tarnwick::platform {

namespace {

// Like POSIX descriptors: 0 to 2 stand for the standard streams and are never handed out, and
// a new file takes the lowest free number. The table covers far more files than a program of
// the engine keeps open (the read-only marks end at 254).
constexpr NativeFile kFirstNumber = 3;
constexpr NativeFile kNumbers = 2048;

struct OpenFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  int64_t position = 0;
  bool readOnly = false;
};

OpenFile files[kNumbers];
SRWLOCK tableLock = SRWLOCK_INIT;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The error number of the last call here that failed, taken before another call can change it.
int32_t lastFailure = 0;

// Notes GetLastError() when `ok` is false; answers `ok`.
bool Noted(bool ok) noexcept {
  if (!ok) lastFailure = static_cast<int32_t>(GetLastError());
  return ok;
}

OpenFile* Find(NativeFile file) noexcept {
  if (file < kFirstNumber || file >= kNumbers) return nullptr;
  OpenFile* entry = &files[file];
  return entry->handle == INVALID_HANDLE_VALUE ? nullptr : entry;
}

// Only regular files on a disk hold data: a folder, device or pipe is refused.
bool IsRegularFile(HANDLE handle) noexcept {
  if (GetFileType(handle) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(handle, &info) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Gives the handle its number, or closes it when it is no usable file.
NativeFile Adopt(HANDLE handle, bool readOnly) noexcept {
  if (!Noted(handle != INVALID_HANDLE_VALUE)) return kNoNativeFile;
  if (!IsRegularFile(handle)) {
    lastFailure = 0;  // a file of another kind has no error number of its own
    CloseHandle(handle);
    return kNoNativeFile;
  }
  AcquireSRWLockExclusive(&tableLock);
  NativeFile number = kFirstNumber;
  while (number < kNumbers && files[number].handle != INVALID_HANDLE_VALUE)
    ++number;
  if (number < kNumbers) files[number] = {handle, 0, readOnly};
  ReleaseSRWLockExclusive(&tableLock);
  if (number == kNumbers) {
    lastFailure = ERROR_TOO_MANY_OPEN_FILES;
    CloseHandle(handle);
    return kNoNativeFile;
  }
  return number;
}

OVERLAPPED At(int64_t offset) noexcept {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xffffffffu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  return at;
}

DWORD Chunk(size_t count) noexcept {
  return count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
}

bool AsciiEqualIgnoringCase(const char* a, const char* b) noexcept {
  for (;; ++a, ++b) {
    char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
    char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// The folder's own spelling of the path's file name (FindFirstFile with no wildcard finds the
// one entry of that name, whatever its letter case). False when there is none, or when the
// name holds a wildcard.
bool SpellingOf(const char* path, char* spelling, size_t size) noexcept {
  const char* name = path + FileNameStart(path);
  if (*name == 0 || std::strpbrk(name, "*?") != nullptr) return false;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  // A match through the 8.3 short name is a different name.
  if (!AsciiEqualIgnoringCase(found.cFileName, name)) return false;
  const size_t length = std::strlen(found.cFileName);
  if (length >= size) return false;
  std::memcpy(spelling, found.cFileName, length + 1);
  return true;
}

}  // namespace

// UnlockFileEx gives back exactly one lock, named by its offset and length.
const bool kUnlockCoversSpan = false;
// LockFileEx over a held lock conflicts with it (or stacks a second shared lock).
const bool kLockConvertsInPlace = false;

HANDLE HandleOf(NativeFile file) noexcept {
  const OpenFile* entry = Find(file);
  return entry == nullptr ? INVALID_HANDLE_VALUE : entry->handle;
}

NativeFile AdoptHandle(HANDLE handle, bool readOnly) noexcept {
  return Adopt(handle, readOnly);
}

NativeFile OpenShared(const char* path, bool readOnly) noexcept {
  const DWORD access = readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  HANDLE handle =
      CreateFileA(path, access, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return Adopt(handle, readOnly);
}

bool CreateEmpty(const char* path, bool exclusive) noexcept {
  // CREATE_ALWAYS truncates an existing file; CREATE_NEW fails when anything has the name.
  HANDLE handle =
      CreateFileA(path, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                  exclusive ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!Noted(handle != INVALID_HANDLE_VALUE)) return false;
  CloseHandle(handle);
  return true;
}

NativeFile CreateExclusive(const char* path) noexcept {
  // CREATE_NEW fails when anything exists under the name, a link included.
  HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  const NativeFile file = Adopt(handle, false);
  if (file < 0) DeleteFileA(path);
  return file;
}

bool Delete(const char* path) noexcept {
  return Noted(DeleteFileA(path) != 0);
}

bool Rename(const char* from, const char* to) noexcept {
  // Replacing a file that another program holds open is refused by Windows (unless the file
  // system gives POSIX rename semantics): the rename then fails and the caller undoes its work.
  return Noted(MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0);
}

bool CopyPermissions(NativeFile, NativeFile) noexcept {
  return true;  // a new file takes its folder's permissions
}

bool LostItsName(NativeFile file) noexcept {
  OpenFile* entry = Find(file);
  FILE_STANDARD_INFO info;
  return entry != nullptr &&
         GetFileInformationByHandleEx(entry->handle, FileStandardInfo, &info, sizeof info) != 0 &&
         (info.DeletePending || info.NumberOfLinks == 0);
}

bool Exists(const char* path) noexcept {
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool SyncFolderOf(const char* path) noexcept {
  char folder[MAX_PATH + 1];
  if (!FolderOf(path, folder, sizeof folder)) return false;
  // A folder opens only with backup semantics; flushing it needs write access.
  HANDLE handle = CreateFileA(folder, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool flushed = FlushFileBuffers(handle) != 0;
  CloseHandle(handle);
  return flushed;
}

bool Close(NativeFile file) noexcept {
  OpenFile* entry = Find(file);
  if (entry == nullptr) return false;
  HANDLE handle = entry->handle;
  AcquireSRWLockExclusive(&tableLock);
  entry->handle = INVALID_HANDLE_VALUE;
  ReleaseSRWLockExclusive(&tableLock);
  return CloseHandle(handle) != 0;
}

int64_t ReadOnce(NativeFile file, void* buffer, size_t count, int64_t offset) noexcept {
  OpenFile* entry = Find(file);
  if (entry == nullptr) return -1;
  const int64_t at = offset < 0 ? entry->position : offset;
  OVERLAPPED position = At(at);
  DWORD done = 0;
  if (!ReadFile(entry->handle, buffer, Chunk(count), &done, &position)) {
    if (!Noted(GetLastError() == ERROR_HANDLE_EOF)) return -1;
    done = 0;
  }
  if (offset < 0) entry->position = at + done;
  return done;
}

int64_t WriteOnce(NativeFile file, const void* buffer, size_t count, int64_t offset) noexcept {
  OpenFile* entry = Find(file);
  if (entry == nullptr) return -1;
  const int64_t at = offset < 0 ? entry->position : offset;
  OVERLAPPED position = At(at);
  DWORD done = 0;
  if (!Noted(WriteFile(entry->handle, buffer, Chunk(count), &done, &position) != 0)) return -1;
  if (offset < 0) entry->position = at + done;
  return done;
}

bool Flush(NativeFile file) noexcept {
  OpenFile* entry = Find(file);
  return entry != nullptr && Noted(FlushFileBuffers(entry->handle) != 0);
}

int64_t Size(NativeFile file) noexcept {
  OpenFile* entry = Find(file);
  if (entry == nullptr) return kBadFile;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(entry->handle, &size)) return kRefused;
  return size.QuadPart;
}

bool SetSize(NativeFile file, int64_t length) noexcept {
  OpenFile* entry = Find(file);
  if (entry == nullptr || entry->readOnly) return false;
  // Sets the end of file without the handle's position; an extension reads as zeros.
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = length;
  return Noted(SetFileInformationByHandle(entry->handle, FileEndOfFileInfo, &end, sizeof end) != 0);
}

bool OpenedReadOnly(NativeFile file) noexcept {
  OpenFile* entry = Find(file);
  return entry != nullptr && entry->readOnly;
}

bool Lock(NativeFile file, int64_t offset, int64_t length, bool exclusive, bool wait) noexcept {
  OpenFile* entry = Find(file);
  // As with POSIX write locks, an exclusive lock needs a file open for writing.
  if (entry == nullptr || (exclusive && entry->readOnly)) {
    lastFailure = entry == nullptr ? ERROR_INVALID_HANDLE : ERROR_ACCESS_DENIED;
    return false;
  }
  OVERLAPPED at = At(offset);
  const DWORD flags =
      (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  const auto span = static_cast<uint64_t>(length);
  return Noted(LockFileEx(entry->handle, flags, 0, static_cast<DWORD>(span & 0xffffffffu),
                          static_cast<DWORD>(span >> 32), &at) != 0);
}

bool Unlock(NativeFile file, int64_t offset, int64_t length) noexcept {
  OpenFile* entry = Find(file);
  if (entry == nullptr) return false;
  OVERLAPPED at = At(offset);
  const auto span = static_cast<uint64_t>(length);
  return UnlockFileEx(entry->handle, 0, static_cast<DWORD>(span & 0xffffffffu),
                      static_cast<DWORD>(span >> 32), &at) != 0;
}

int32_t LastFailure() noexcept {
  return lastFailure;
}

void ClearFailure() noexcept {
  lastFailure = 0;
}

void FailureText(int32_t number, char* out, size_t size) noexcept {
  if (size == 0) return;
  out[0] = 0;
  if (number == 0) return;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(number), 0, out, static_cast<DWORD>(size), nullptr);
  // The system's texts end with a full stop and a line end; the engine's line has neither.
  size_t end = length;
  while (end > 0 && (out[end - 1] == '\r' || out[end - 1] == '\n' || out[end - 1] == '.'))
    --end;
  out[end] = 0;
}

size_t FileNameStart(const char* path) noexcept {
  size_t start = 0;
  for (size_t i = 0; path[i] != 0; ++i) {
    if (path[i] == '/' || path[i] == '\\' || path[i] == ':') start = i + 1;
  }
  return start;
}

bool ExactNameExists(const char* path) noexcept {
  char spelling[MAX_PATH];
  return SpellingOf(path, spelling, sizeof spelling) &&
         std::strcmp(spelling, path + FileNameStart(path)) == 0;
}

bool MatchNameIgnoringCase(char* path, size_t capacity) noexcept {
  const size_t start = FileNameStart(path);
  char spelling[MAX_PATH];
  if (!SpellingOf(path, spelling, sizeof spelling)) return false;
  if (start + std::strlen(spelling) >= capacity) return false;
  std::strcpy(path + start, spelling);
  return true;
}

}  // namespace tarnwick::platform
