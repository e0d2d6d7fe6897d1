#include "storage/file_locks.h"

#include "platform/platform_files.h"
#include "util/error_code.h"

namespace tarnwick {

namespace {

// The locks of the running call. A call holds a handful (a table's file and append bytes, a
// record, its memo file and indexes), so a short list searched from the front serves.
struct HeldLockEntry {
  FileHandle handle;
  LockMode mode;
  int64_t offset;
  int64_t length;
};

constexpr int kMaxHeldLocks = 256;
HeldLockEntry held[kMaxHeldLocks];
int heldCount = 0;
int32_t failLockAt = 0;

HeldLockEntry* Find(FileHandle handle, int64_t offset, int64_t length) {
  for (int i = 0; i < heldCount; ++i) {
    if (held[i].handle == handle && held[i].offset == offset && held[i].length == length) {
      return &held[i];
    }
  }
  return nullptr;
}

void Forget(HeldLockEntry* entry) {
  *entry = held[--heldCount];
}

}  // namespace

int16_t LockRegion(FileHandle handle, int64_t offset, int64_t length, int16_t wait,
                   LockMode mode) noexcept {
  if (handle < 0 || offset < 0 || length <= 0 || mode == LockMode::kNone) return kFailed;
  HeldLockEntry* entry = Find(handle, offset, length);
  if (entry != nullptr && entry->mode >= mode) return kSuccess;
  if (entry == nullptr && heldCount == kMaxHeldLocks) return kFailed;
  if (failLockAt > 0 && --failLockAt == 0) return kFailed;
  // Where a held lock cannot change its mode, asking would wait for this very lock.
  if (entry != nullptr && !platform::kLockConvertsInPlace) return kFailed;
  if (!platform::Lock(handle, offset, length, mode == LockMode::kExclusive, wait != 0)) {
    return kFailed;
  }
  if (entry == nullptr) {
    entry = &held[heldCount++];
    entry->handle = handle;
    entry->offset = offset;
    entry->length = length;
  }
  entry->mode = mode;
  return kSuccess;
}

int16_t UnlockRegion(FileHandle handle, int64_t offset, int64_t length) noexcept {
  if (handle < 0 || offset < 0 || length <= 0) return kFailed;
  HeldLockEntry* entry = Find(handle, offset, length);
  if (entry != nullptr) Forget(entry);
  return platform::Unlock(handle, offset, length) ? kSuccess : kFailed;
}

LockMode HeldLock(FileHandle handle, int64_t offset) noexcept {
  for (int i = 0; i < heldCount; ++i) {
    if (held[i].handle == handle && held[i].offset == offset) return held[i].mode;
  }
  return LockMode::kNone;
}

bool HoldsAnyLock(FileHandle handle) noexcept {
  for (int i = 0; i < heldCount; ++i) {
    if (held[i].handle == handle) return true;
  }
  return false;
}

int64_t HighestHeldOffset(FileHandle handle) noexcept {
  int64_t highest = -1;
  for (int i = 0; i < heldCount; ++i) {
    if (held[i].handle == handle && held[i].offset > highest) highest = held[i].offset;
  }
  return highest;
}

void ReleaseFileLocks(FileHandle handle) noexcept {
  for (int i = heldCount - 1; i >= 0; --i) {
    if (held[i].handle != handle) continue;
    platform::Unlock(held[i].handle, held[i].offset, held[i].length);
    Forget(&held[i]);
  }
}

void ReleaseCallLocks() noexcept {
  if (!platform::kUnlockCoversSpan) {
    while (heldCount > 0) {
      platform::Unlock(held[heldCount - 1].handle, held[heldCount - 1].offset,
                       held[heldCount - 1].length);
      --heldCount;
    }
    return;
  }
  // One request per file gives back the whole span its locks lie in: no other lock of this
  // open file lies between them.
  while (heldCount > 0) {
    const FileHandle handle = held[heldCount - 1].handle;
    int64_t first = INT64_MAX;
    int64_t end = 0;
    for (int i = heldCount - 1; i >= 0; --i) {
      if (held[i].handle != handle) continue;
      if (held[i].offset < first) first = held[i].offset;
      if (held[i].offset + held[i].length > end) end = held[i].offset + held[i].length;
      Forget(&held[i]);
    }
    platform::Unlock(handle, first, end - first);
  }
}

void FailNthLock(int32_t n) noexcept {
  failLockAt = n;
}

}  // namespace tarnwick
