// Byte-range locks between programs that share the engine's files.
//
// Locks belong to the open file (Linux open-file-description locks, advisory): closing
// another descriptor of the same file in this process never drops them, and a process that
// dies loses them all at once. Every lock byte lies in the lock area, from 2^31 on, where no
// byte of a table, memo or index file can be (offsets are signed 32-bit), so a platform whose
// locks keep others from reading the locked bytes never hides data (the layout is in
// docs/storage.md).
//
// On Windows the same bytes are locked with LockFileEx, whose locks keep other programs from
// reading and writing the locked bytes (hence the lock area) and cannot change mode in place:
// there a request for a stronger mode over a held lock fails, so a caller gives the lock back
// first (the table's locks do: storage.md, "The locks").
//
// A lock is held only inside one engine call: the locks taken during a call are kept in the
// call's own list (CallLocks, a part of the call object) and given back together when the call
// ends (ReleaseCallLocks), so a program that sits idle between calls never holds up another.
#pragma once

#include <cstdint>

#include "storage/file_layer.h"

namespace tarnwick {

enum class LockMode : uint8_t { kNone = 0, kShared = 1, kExclusive = 2 };

inline constexpr int64_t kLockAreaStart = int64_t{1} << 31;
// The one byte whose lock may outlast a call: held by an open file for as long as it stays open
// (LockWhileOpen), never in a call's list, and left alone when a call gives its locks back.
inline constexpr int64_t kOpenFileLock = kLockAreaStart + 2;

// The locks one engine call holds. A call holds a handful (a table's file and append bytes, a
// record, its memo file and indexes), so a short list searched from the front serves. Only the
// first `count` entries are set: making a list costs nothing.
class CallLocks {
 public:
  struct Entry {
    FileHandle handle;
    LockMode mode;
    int64_t offset;
    int64_t length;
  };
  static constexpr int kCapacity = 256;

  CallLocks() noexcept = default;
  CallLocks(const CallLocks&) = delete;
  CallLocks& operator=(const CallLocks&) = delete;
  // Every lock is given back when the list goes (a call that ends early leaks none).
  ~CallLocks() {
    if (count > 0) Release();
  }

  int count = 0;
  Entry entries[kCapacity];

 private:
  void Release() noexcept;
};

// Takes a lock on `length` bytes at `offset` in the given mode, waiting for other programs when
// `wait` is 1 (0: fail at once when another program holds a conflicting lock). A lock already
// held in this call in the same or a stronger mode is granted without asking the platform.
// 0, or -1 (no lock held for the range afterwards unless one was held before).
int16_t LockRegion(CallLocks& locks, FileHandle handle, int64_t offset, int64_t length,
                   int16_t wait, LockMode mode = LockMode::kExclusive) noexcept;
// Gives the lock back. 0, or -1 when the platform refuses.
int16_t UnlockRegion(CallLocks& locks, FileHandle handle, int64_t offset, int64_t length) noexcept;
// The mode in which this call holds the lock at `offset` of the file.
LockMode HeldLock(const CallLocks& locks, FileHandle handle, int64_t offset) noexcept;
// Whether this call holds any lock on the file.
bool HoldsAnyLock(const CallLocks& locks, FileHandle handle) noexcept;
// The highest offset at which this call holds a lock on the file, -1 for none.
int64_t HighestHeldOffset(const CallLocks& locks, FileHandle handle) noexcept;
// Gives back every lock of the file (a lock list entry of a file about to be closed must not
// outlive it: the handle number is reused by the next open).
void ReleaseFileLocks(CallLocks& locks, FileHandle handle) noexcept;
// Gives back every lock taken during this call.
void ReleaseCallLocks(CallLocks& locks) noexcept;

// The lock of kOpenFileLock for as long as the file stays open (or until UnlockWhileOpen), in the
// given mode, never waiting: 0, or -1 when another open of the file holds it in a conflicting
// mode (a lock held before stays as it was where the platform changes modes in place; elsewhere
// none is held afterwards). Closing the file gives it back.
int16_t LockWhileOpen(FileHandle handle, LockMode mode) noexcept;
void UnlockWhileOpen(FileHandle handle) noexcept;
// Whether this open of the file holds the lock of kOpenFileLock.
bool HoldsWhileOpen(FileHandle handle) noexcept;
// The file is being closed: its lock of kOpenFileLock goes with it.
void ForgetWhileOpen(FileHandle handle) noexcept;

// Test seam: the nth lock request from now on fails (1 = the next one; 0 = off).
void FailNthLock(int32_t n) noexcept;

}  // namespace tarnwick
