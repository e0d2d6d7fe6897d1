// The platform layer for files: the operating system's file calls behind one small interface,
// with one implementation per platform chosen by the build (posix_files.cpp on Linux and other
// POSIX systems, windows_files.cpp on Windows). It sits below the file layer
// (storage/file_layer.h), which is the engine's only user of it and which adds everything the
// engine means by a file: creation modes, read-only marks, a flush after every write, the test
// seam. Nothing here knows about the engine.
//
// Both implementations give the same answers for the same files:
//   - a file is a small non-negative number (it must fit the engine's 16-bit handle and index
//     the read-only marks), -1 for none; numbers are reused lowest first, like POSIX
//     descriptors, and 0 to 2 are never handed out (they are the standard streams on POSIX);
//   - opens never create, never lock, share the file with other programs for reading, writing
//     and deleting, and accept regular files only (a folder, pipe or device is refused);
//   - reads and writes at an explicit offset leave the file's current position alone;
//   - byte-range locks are advisory between programs that use them, belong to the open file,
//     conflict between two opens of one file even inside one process, and come shared or
//     exclusive; an exclusive lock on a file opened for reading only is refused.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick::platform {

using NativeFile = int;
inline constexpr NativeFile kNoNativeFile = -1;

// Answers of Position and Size that are no position or size.
inline constexpr int64_t kBadFile = -2;  // the number is not an open file
inline constexpr int64_t kRefused = -1;  // the platform refused (an invalid offset, for one)

// Opens an existing regular file for reading (and writing unless `readOnly`).
NativeFile OpenShared(const char* path, bool readOnly) noexcept;
// Creates the file, or truncates an existing one unless `exclusive` (then anything under the
// name makes it fail), and closes it again.
bool CreateEmpty(const char* path, bool exclusive) noexcept;
// Creates a new file for reading and writing, readable by its owner only where the platform has
// owners. Fails when anything exists under the name, a symbolic link included.
NativeFile CreateExclusive(const char* path) noexcept;
bool Delete(const char* path) noexcept;
// Renames `from` to `to`, replacing a file of that name in one step: at every moment the name
// `to` names either the old file or the new one.
bool Rename(const char* from, const char* to) noexcept;
// Gives `to` the access permissions of `from` (where the platform has them; elsewhere true).
bool CopyPermissions(NativeFile from, NativeFile to) noexcept;
// Whether the open file has lost its last name: deleted, or replaced by a file another program
// renamed over it (the open file is then the one that was replaced).
bool LostItsName(NativeFile file) noexcept;
// Whether anything exists under the name (a symbolic link is not followed).
bool Exists(const char* path) noexcept;
// Flushes the folder that holds the file to disk, so that its creation or deletion survives a
// power failure.
bool SyncFolderOf(const char* path) noexcept;
// Closes the file; false when the platform reports a failure (the number is released anyway).
bool Close(NativeFile file) noexcept;

// One read or write of up to `count` bytes at `offset`, or at the current position (which then
// moves on) when `offset` is negative. The count done (0 for a read at the end), or -1.
// Interrupted calls are retried.
int64_t ReadOnce(NativeFile file, void* buffer, size_t count, int64_t offset) noexcept;
int64_t WriteOnce(NativeFile file, const void* buffer, size_t count, int64_t offset) noexcept;
// Flushes the file's data to disk.
bool Flush(NativeFile file) noexcept;
// The file's length: kBadFile or kRefused when it cannot be had.
int64_t Size(NativeFile file) noexcept;
// Makes the file exactly `length` bytes, zero-filled when longer; the position is kept.
bool SetSize(NativeFile file, int64_t length) noexcept;
// Whether the file was opened for reading only; false for a number that is not open.
bool OpenedReadOnly(NativeFile file) noexcept;

// Byte-range locks. Lock waits while another open of the file holds a conflicting lock when
// `wait` is true, and fails at once otherwise.
bool Lock(NativeFile file, int64_t offset, int64_t length, bool exclusive, bool wait) noexcept;
bool Unlock(NativeFile file, int64_t offset, int64_t length) noexcept;
// Whether one Unlock over a span gives back every lock inside it. Where it does not, each lock
// is given back by its own offset and length.
extern const bool kUnlockCoversSpan;
// Whether a lock request over a lock the file holds changes its mode (shared to exclusive).
// Where it does not, the request would wait for the file's own lock.
extern const bool kLockConvertsInPlace;

// The system's error number (errno; GetLastError on Windows) of the last call here that failed,
// taken right after the failing call; 0 when that failure had none (a file of the wrong kind).
// ClearFailure forgets it, so that a later failure without a number is not told another's.
int32_t LastFailure() noexcept;
void ClearFailure() noexcept;
// The system's text for an error number ("No such file or directory"), without a line end; ""
// for 0.
void FailureText(int32_t number, char* out, size_t size) noexcept;

// File names. Where the last path component starts (after the last separator).
size_t FileNameStart(const char* path) noexcept;
// The folder part of the path with its last separator, or "." when the path has none. False
// when it does not fit `size` bytes.
bool FolderOf(const char* path, char* folder, size_t size) noexcept;
// Whether a file exists under exactly this name, letter case included (a link is followed).
bool ExactNameExists(const char* path) noexcept;
// The one entry of the path's folder whose name equals the path's file name ignoring ASCII
// case, as the folder spells it, written over the file name. False when there is none or more
// than one, or when the spelling with the folder does not fit `capacity` bytes.
bool MatchNameIgnoringCase(char* path, size_t capacity) noexcept;

}  // namespace tarnwick::platform
