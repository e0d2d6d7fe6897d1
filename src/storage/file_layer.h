// The file layer: the only place where the engine touches files. Shared opens (the locks between
// programs sharing a file are in storage/file_locks.h),
// three creation modes with fixed failure codes, a read-only mark per handle (gDBROFileTable),
// every write flushed to disk (fdatasync on Linux, FlushFileBuffers on Windows) before the call
// returns, and a seek that tells whether the new position lies at or past the end of the file.
// The operating system's calls are in the platform layer (platform/platform_files.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick {

using FileHandle = int16_t;
inline constexpr FileHandle kNoFile = -1;

enum CreateMode : int16_t {
  kOpenExisting = 0,
  kCreateNew = 1,        // fail if the file exists
  kCreateOrReplace = 2,  // delete any existing file first
};

// Opens or creates a data file. The handle, or -1 with the last error -100, -120 or -160 and
// its cause, which names the file as `kind` ("table file", "index file") and the path.
FileHandle OpenDataFile(const char* path, int16_t mode, int16_t readOnly,
                        const char* kind = "file") noexcept;
// Opens an existing regular file (never creates it) and sets its read-only mark (handles above
// 254 keep no mark and count as read-write). The handle or -1.
FileHandle FileOpen(const char* path, int16_t readOnly) noexcept;
// Told of every file the layer opens or creates, with how it was opened: the command layer
// mirrors it into the read-only marks scripts can see. nullptr (the start): nobody is told.
using FileOpenedObserver = void (*)(FileHandle handle, bool readOnly);
void SetFileOpenedObserver(FileOpenedObserver observer) noexcept;
// Creates (or truncates) the file and closes it again. 0, or -1.
int16_t FileCreateEmpty(const char* path) noexcept;
// Creates a new file for reading and writing, for the engine's own scratch files: the call fails
// when anything exists under the name, a symbolic link included, so an existing file is never
// written through. Readable by the owner only; marked read-write ("0"). The handle, or -1.
FileHandle FileCreateExclusive(const char* path) noexcept;
// Deletes the file; the platform's result.
int16_t FileDelete(const char* path) noexcept;
// Renames `from` over `to` in one step (a file under `to` is replaced). 0, or -1.
int16_t FileRename(const char* from, const char* to) noexcept;
// Gives the file `to` the access permissions of `from` (a file made to replace it). 0, or -1.
int16_t FileCopyPermissions(FileHandle from, FileHandle to) noexcept;
// Whether the open file has lost its name: deleted, or replaced by another file renamed over it.
bool FileLostItsName(FileHandle handle) noexcept;
// Whether anything exists under the name.
bool FileExists(const char* path) noexcept;
// Flushes the folder that holds the file, so that a file created or deleted there stays created
// or deleted through a power failure. 0, or -1.
int16_t SyncFolderOf(const char* path) noexcept;
// Flushes a read-write file, then closes it and forgets its locks. 0, or -1 when the flush or
// the close failed; the handle is released either way (a handle kept open after a failed flush
// would only leak: the data it did not flush cannot be flushed by trying again).
int16_t FileClose(FileHandle handle) noexcept;
// Length in bytes, or -1.
int32_t FileSize(FileHandle handle) noexcept;
// Whether the file is longer than 2 GiB - 1 bytes, past the engine's signed 32-bit offsets (its
// FileSize is then -1).
bool FileBeyondOffsets(FileHandle handle) noexcept;
// Makes the file exactly `length` bytes (zero-filled when longer).
// 0 on success, non-zero on failure.
int16_t FileSetSize(FileHandle handle, int32_t length) noexcept;
// Whether the handle was opened for reading only, as the platform says (the gDBROFileTable mark
// can be changed by a script; this cannot). False for a handle that is not open.
bool FileOpenedReadOnly(FileHandle handle) noexcept;
// Byte-range locks: storage/file_locks.h.

// Reads and writes at an offset: one pread/pwrite (and one flush for a write) per call. A read
// answers the count read (0 at the end), a write the count written; a negative offset or a
// failure answers -1.
int32_t FileReadAt(FileHandle handle, int32_t offset, void* buffer, uint16_t count) noexcept;
int32_t FileWriteAt(FileHandle handle, int32_t offset, const void* buffer, int32_t count) noexcept;
// The same without the flush, for writes whose loss in a power failure costs work but never
// data: clearing a marker that only asks for a rebuild, and the pages of an index change made
// under that marker, which FileFlush carries to the disk together before the change ends.
int32_t FileWriteAtUnflushed(FileHandle handle, int32_t offset, const void* buffer,
                             int32_t count) noexcept;
// Flushes what was written to the file. 0, or -1.
int16_t FileFlush(FileHandle handle) noexcept;

// Scratch files (the sort file of an index build): offsets past 2 GiB, since scratch may be
// larger than any table, memo or index file, and writes never flushed. A read answers the count
// read (0 at the end), a write the count written; a negative offset or a failure answers -1.
int32_t ScratchReadAt(FileHandle handle, int64_t offset, void* buffer, int32_t count) noexcept;
int32_t ScratchWriteAt(FileHandle handle, int64_t offset, const void* buffer,
                       int32_t count) noexcept;
// Closes a scratch file without flushing it (its bytes are never wanted after a crash); the
// running call's list forgets its locks (a list of the caller's own gives them back first). 0,
// or -1 when the close failed; the handle is released either way.
int16_t ScratchClose(FileHandle handle) noexcept;

// Test seam: make the nth write from now on short (it writes half its bytes and fails), the
// nth read fail, the nth flush fail, or the nth rename fail (1 = the next one; 0 = off). Also
// counts flushes.
struct FileFaults {
  int32_t shortWriteAt = 0;
  int32_t failReadAt = 0;
  int32_t failFlushAt = 0;
  int32_t failRenameAt = 0;
};
void SetFileFaults(const FileFaults& faults) noexcept;
// What is left of the countdowns: one still above 0 has not fired yet.
FileFaults PendingFileFaults() noexcept;
// Number of flushes done since the process started (for tests and benchmarks).
int64_t FileFlushCount() noexcept;

}  // namespace tarnwick
