#include "storage/file_locks.h"

#include <atomic>

#include "platform/platform_files.h"
#include "util/error_code.h"

namespace tarnwick {

namespace {

using Entry = CallLocks::Entry;

// The lock seam of the tests: a process-wide setting, not state of a call.
int32_t failLockAt = 0;

Entry* Find(CallLocks& locks, FileHandle handle, int64_t offset, int64_t length) {
  for (int i = 0; i < locks.count; ++i) {
    Entry& entry = locks.entries[i];
    if (entry.handle == handle && entry.offset == offset && entry.length == length) return &entry;
  }
  return nullptr;
}

void Forget(CallLocks& locks, Entry* entry) {
  *entry = locks.entries[--locks.count];
}

// Which handles hold their lock of kOpenFileLock: one bit per handle number (every handle fits
// 16 bits). Engines in other threads of the program open other handles, so bits are set and
// cleared atomically.
constexpr int kHandleBits = 32768;
std::atomic<uint32_t> whileOpen[kHandleBits / 32];

void SetWhileOpen(FileHandle handle, bool held) {
  const uint32_t bit = uint32_t{1} << (handle % 32);
  if (held) {
    whileOpen[handle / 32].fetch_or(bit, std::memory_order_relaxed);
  } else {
    whileOpen[handle / 32].fetch_and(~bit, std::memory_order_relaxed);
  }
}

// Gives back the locks of [first, end) of the file, around its lock of kOpenFileLock.
void UnlockSpan(FileHandle handle, int64_t first, int64_t end) {
  if (HoldsWhileOpen(handle) && first <= kOpenFileLock && kOpenFileLock < end) {
    if (first < kOpenFileLock) platform::Unlock(handle, first, kOpenFileLock - first);
    if (kOpenFileLock + 1 < end)
      platform::Unlock(handle, kOpenFileLock + 1, end - kOpenFileLock - 1);
    return;
  }
  platform::Unlock(handle, first, end - first);
}

}  // namespace

void CallLocks::Release() noexcept {
  ReleaseCallLocks(*this);
}

int16_t LockRegion(CallLocks& locks, FileHandle handle, int64_t offset, int64_t length,
                   int16_t wait, LockMode mode) noexcept {
  if (handle < 0 || offset < 0 || length <= 0 || mode == LockMode::kNone) return kFailed;
  Entry* entry = Find(locks, handle, offset, length);
  if (entry != nullptr && entry->mode >= mode) return kSuccess;
  if (entry == nullptr && locks.count == CallLocks::kCapacity) return kFailed;
  if (failLockAt > 0 && --failLockAt == 0) return kFailed;
  // Where a held lock cannot change its mode, asking would wait for this very lock.
  if (entry != nullptr && !platform::kLockConvertsInPlace) return kFailed;
  if (!platform::Lock(handle, offset, length, mode == LockMode::kExclusive, wait != 0)) {
    return kFailed;
  }
  if (entry == nullptr) {
    entry = &locks.entries[locks.count++];
    entry->handle = handle;
    entry->offset = offset;
    entry->length = length;
  }
  entry->mode = mode;
  return kSuccess;
}

int16_t UnlockRegion(CallLocks& locks, FileHandle handle, int64_t offset, int64_t length) noexcept {
  if (handle < 0 || offset < 0 || length <= 0) return kFailed;
  Entry* entry = Find(locks, handle, offset, length);
  if (entry != nullptr) Forget(locks, entry);
  return platform::Unlock(handle, offset, length) ? kSuccess : kFailed;
}

LockMode HeldLock(const CallLocks& locks, FileHandle handle, int64_t offset) noexcept {
  for (int i = 0; i < locks.count; ++i) {
    if (locks.entries[i].handle == handle && locks.entries[i].offset == offset)
      return locks.entries[i].mode;
  }
  return LockMode::kNone;
}

bool HoldsAnyLock(const CallLocks& locks, FileHandle handle) noexcept {
  for (int i = 0; i < locks.count; ++i) {
    if (locks.entries[i].handle == handle) return true;
  }
  return false;
}

int64_t HighestHeldOffset(const CallLocks& locks, FileHandle handle) noexcept {
  int64_t highest = -1;
  for (int i = 0; i < locks.count; ++i) {
    if (locks.entries[i].handle == handle && locks.entries[i].offset > highest)
      highest = locks.entries[i].offset;
  }
  return highest;
}

void ReleaseFileLocks(CallLocks& locks, FileHandle handle) noexcept {
  for (int i = locks.count - 1; i >= 0; --i) {
    if (locks.entries[i].handle != handle) continue;
    platform::Unlock(locks.entries[i].handle, locks.entries[i].offset, locks.entries[i].length);
    Forget(locks, &locks.entries[i]);
  }
}

void ReleaseCallLocks(CallLocks& locks) noexcept {
  if (!platform::kUnlockCoversSpan) {
    while (locks.count > 0) {
      platform::Unlock(locks.entries[locks.count - 1].handle, locks.entries[locks.count - 1].offset,
                       locks.entries[locks.count - 1].length);
      --locks.count;
    }
    return;
  }
  // One request per file gives back the whole span its locks lie in: no other lock of this
  // open file lies between them.
  while (locks.count > 0) {
    const FileHandle handle = locks.entries[locks.count - 1].handle;
    int64_t first = INT64_MAX;
    int64_t end = 0;
    for (int i = locks.count - 1; i >= 0; --i) {
      if (locks.entries[i].handle != handle) continue;
      if (locks.entries[i].offset < first) first = locks.entries[i].offset;
      if (locks.entries[i].offset + locks.entries[i].length > end)
        end = locks.entries[i].offset + locks.entries[i].length;
      Forget(locks, &locks.entries[i]);
    }
    UnlockSpan(handle, first, end);
  }
}

int16_t LockWhileOpen(FileHandle handle, LockMode mode) noexcept {
  if (handle < 0 || handle >= kHandleBits || mode == LockMode::kNone) return kFailed;
  // Where a held lock cannot change its mode, it is given back first.
  if (HoldsWhileOpen(handle) && !platform::kLockConvertsInPlace) UnlockWhileOpen(handle);
  if (!platform::Lock(handle, kOpenFileLock, 1, mode == LockMode::kExclusive, false)) {
    return kFailed;
  }
  SetWhileOpen(handle, true);
  return kSuccess;
}

void UnlockWhileOpen(FileHandle handle) noexcept {
  if (!HoldsWhileOpen(handle)) return;
  platform::Unlock(handle, kOpenFileLock, 1);
  SetWhileOpen(handle, false);
}

bool HoldsWhileOpen(FileHandle handle) noexcept {
  if (handle < 0 || handle >= kHandleBits) return false;
  return (whileOpen[handle / 32].load(std::memory_order_relaxed) >> (handle % 32) & 1u) != 0;
}

void ForgetWhileOpen(FileHandle handle) noexcept {
  if (handle >= 0 && handle < kHandleBits) SetWhileOpen(handle, false);
}

void FailNthLock(int32_t n) noexcept {
  failLockAt = n;
}

}  // namespace tarnwick
