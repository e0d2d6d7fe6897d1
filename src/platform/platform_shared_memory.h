// The platform layer for memory shared between programs through a file: a small file mapped into
// every program that opens it, so that a store one program makes is seen by every other at once.
// One implementation per platform, chosen by the build like the file calls
// (platform/platform_files.h). Nothing here knows about the engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform_files.h"

namespace tarnwick::platform {

// Maps the first `size` bytes of the file, shared with every other mapping of it, for reading
// and writing (or reading only). The file must be at least `size` bytes long. nullptr when the
// platform refuses.
void* MapShared(NativeFile file, size_t size, bool writable) noexcept;
void UnmapShared(void* address, size_t size) noexcept;
// Which file this is: the device and the file number on it (inode), which tell two names of one
// file apart from two files. False when the platform cannot tell.
bool FileIdentity(NativeFile file, uint64_t* device, uint64_t* inode) noexcept;
// Whether every program that can open the file shares one view of its pages: a local file
// system. A network file system caches pages per machine, so a mapping there reaches only the
// programs of one machine.
bool SharesPagesLocally(NativeFile file) noexcept;
// 16 bytes that name the running boot of the machine (zeros where the platform has none).
void BootIdentity(uint8_t out[16]) noexcept;
// Opens the file for reading and writing, creating it (an ordinary file, with the permissions of
// `model`, where the platform has permissions) when nothing is under the name; a symbolic link is
// never followed. Where it may not be written, it is opened for reading only and *writable is
// false. kNoNativeFile when it can be neither opened nor created.
NativeFile OpenOrCreateShared(const char* path, NativeFile model, bool* writable) noexcept;

}  // namespace tarnwick::platform
