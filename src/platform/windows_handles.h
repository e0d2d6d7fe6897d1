// The Windows handles behind the platform layer's file numbers, for the other Windows parts of
// the layer (windows_shared_memory.cpp). Windows builds only.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/platform_files.h"

namespace tarnwick::platform {

// The handle of an open file number; INVALID_HANDLE_VALUE when the number is not open.
HANDLE HandleOf(NativeFile file) noexcept;
// Gives an open handle a file number, as an open of the layer does (a handle that is no regular
// file is closed and refused); kNoNativeFile when it cannot have one.
NativeFile AdoptHandle(HANDLE handle, bool readOnly) noexcept;

}  // namespace tarnwick::platform
