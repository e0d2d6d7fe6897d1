// Shared memory on Windows: a view of a file mapping object made for a small file. Every view of
// one local file, in any program, shares the same pages, so a store one program makes is seen by
// the others at once. On a network share each machine keeps pages of its own, so files there
// count as not shared.
#include <cstring>
#include <cwchar>

#include "platform/platform_shared_memory.h"
#include "platform/windows_handles.h"

namespace tarnwick::platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Room for the engine's longest path, widened, and for the system's spelling of it.
constexpr DWORD kWideCapacity = 4352;
// How long an open waits for a deleted file's name to come free (see OpenOrCreateShared).
constexpr ULONGLONG kDeletePendingWaitMs = 2000;
constexpr LONG kStatusDeletePending = static_cast<LONG>(0xC0000056);

// The file's name in the system's wide characters, read in the code page of the "A" calls, as
// the engine's other opens read it.
bool Widen(const char* path, wchar_t* wide) noexcept {
  return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide,
                             static_cast<int>(kWideCapacity)) > 0;
}

using LastStatusCall = LONG(WINAPI*)();

// The system's own status of the calling thread's last failed call (RtlGetLastNtStatus), found
// once, before any open it is asked about.
LastStatusCall LastStatusReader() noexcept {
  static const auto reader = reinterpret_cast<LastStatusCall>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetLastNtStatus")));
  return reader;
}

struct Refusal {
  DWORD error = 0;
  // The file was deleted while some program still has it open: Windows keeps the name until
  // that handle is closed, and refuses every open of it meanwhile with "access denied". Only
  // the system's own status tells this apart from a refusal of access.
  bool deletePending = false;
};

// A file under the name is opened itself, never what a link or junction points to.
HANDLE Open(const wchar_t* name, DWORD access, DWORD disposition, LastStatusCall lastStatus,
            Refusal* refusal) noexcept {
  HANDLE handle = CreateFileW(name, access, kShareAll, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    refusal->error = GetLastError();
    refusal->deletePending = refusal->error == ERROR_ACCESS_DENIED && lastStatus != nullptr &&
                             lastStatus() == kStatusDeletePending;
  }
  return handle;
}

bool StartsWith(const wchar_t* text, const wchar_t* start) noexcept {
  const size_t length = std::wcslen(start);
  return std::wcsncmp(text, start, length) == 0;
}

// The file's full name as the system spells it, on its drive letter where it has one, else on
// its volume's name.
bool FinalName(HANDLE handle, wchar_t* name) noexcept {
  constexpr DWORD kVolumeForms[] = {VOLUME_NAME_DOS, VOLUME_NAME_GUID};
  for (const DWORD volume : kVolumeForms) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, name, kWideCapacity, FILE_NAME_NORMALIZED | volume);
    if (length > 0 && length < kWideCapacity) return true;
  }
  return false;
}

}  // namespace

void* MapShared(NativeFile file, size_t size, bool writable) noexcept {
  const HANDLE handle = HandleOf(file);
  if (handle == INVALID_HANDLE_VALUE || size == 0) return nullptr;
  const auto span = static_cast<uint64_t>(size);
  HANDLE mapping = CreateFileMappingW(handle, nullptr, writable ? PAGE_READWRITE : PAGE_READONLY,
                                      static_cast<DWORD>(span >> 32),
                                      static_cast<DWORD>(span & 0xffffffffu), nullptr);
  if (mapping == nullptr) return nullptr;
  void* address =
      MapViewOfFile(mapping, writable ? FILE_MAP_READ | FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, size);
  // The view holds the mapping object for as long as it lives.
  CloseHandle(mapping);
  return address;
}

void UnmapShared(void* address, size_t) noexcept {
  if (address != nullptr) UnmapViewOfFile(address);
}

bool FileIdentity(NativeFile file, uint64_t* device, uint64_t* inode) noexcept {
  const HANDLE handle = HandleOf(file);
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle, &info) == 0) {
    return false;
  }
  *device = info.dwVolumeSerialNumber;
  *inode = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

bool SharesPagesLocally(NativeFile file) noexcept {
  const HANDLE handle = HandleOf(file);
  wchar_t name[kWideCapacity];
  wchar_t volume[kWideCapacity];
  if (handle == INVALID_HANDLE_VALUE || !FinalName(handle, name)) return false;
  // "\\?\UNC\server\share\...": a network share, whatever drive letter it was opened through.
  if (StartsWith(name, L"\\\\?\\UNC\\")) return false;
  // "\\?\C:\..." is asked about as "C:\...".
  const wchar_t* path = name;
  if (StartsWith(name, L"\\\\?\\") && name[4] != 0 && name[5] == L':') path = name + 4;
  if (GetVolumePathNameW(path, volume, kWideCapacity) == 0) return false;
  switch (GetDriveTypeW(volume)) {
    case DRIVE_FIXED:
    case DRIVE_REMOVABLE:
    case DRIVE_RAMDISK:
      return true;
    default:  // DRIVE_REMOTE, DRIVE_CDROM, and whatever the system cannot tell
      return false;
  }
}

void BootIdentity(uint8_t out[16]) noexcept {
  // When the machine started, in whole minutes since 1601 as the clock tells it now: the same
  // for every program of one boot unless the clock is set in between.
  std::memset(out, 0, 16);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const uint64_t clock = static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
  constexpr uint64_t kMinute = 600000000;  // in the clock's 100 ns steps
  const uint64_t started = clock - GetTickCount64() * 10000;
  const uint64_t minutes = (started + kMinute / 2) / kMinute;
  for (int i = 0; i < 8; ++i)
    out[i] = static_cast<uint8_t>(minutes >> (8 * i));
}

NativeFile OpenOrCreateShared(const char* path, NativeFile, bool* writable) noexcept {
  wchar_t wide[kWideCapacity];
  if (!Widen(path, wide)) return kNoNativeFile;
  const LastStatusCall lastStatus = LastStatusReader();
  const ULONGLONG deadline = GetTickCount64() + kDeletePendingWaitMs;
  for (;;) {
    Refusal refusal;
    bool readOnly = false;
    HANDLE handle = Open(wide, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, lastStatus, &refusal);
    if (handle == INVALID_HANDLE_VALUE && !refusal.deletePending &&
        (refusal.error == ERROR_ACCESS_DENIED || refusal.error == ERROR_WRITE_PROTECT)) {
      handle = Open(wide, GENERIC_READ, OPEN_EXISTING, lastStatus, &refusal);
      readOnly = true;
    }
    if (handle != INVALID_HANDLE_VALUE) {
      BY_HANDLE_FILE_INFORMATION info;
      if (GetFileInformationByHandle(handle, &info) == 0 ||
          (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        CloseHandle(handle);
        return kNoNativeFile;
      }
      *writable = !readOnly;
      return AdoptHandle(handle, readOnly);
    }
    // The last program to leave deleted the file while another still held it open (that one
    // finds that its handle lost its name, and closes it): the name comes free in a moment.
    if (!refusal.deletePending || GetTickCount64() >= deadline) return kNoNativeFile;
    Sleep(1);
  }
}

}  // namespace tarnwick::platform
