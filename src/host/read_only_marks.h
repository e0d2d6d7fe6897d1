// Read-only marks of file handles, one character per handle 0..254 in the host global
// gDBROFileTable ("1" read-only, "0" read-write). Handles above 254 keep no mark and count as
// read-write.
#pragma once

#include <cstdint>

#include "commands/host_access.h"

namespace tarnwick {

// kReadOnlyTableGlobal and kReadOnlyTableSize: commands/host_access.h.

// Sets the handle's character to '0' or '1'. A table shorter than the handle is left alone.
void MarkFileReadOnly(int16_t handle, char mark) noexcept;
// The handle's character: '1' or '0' ('0' when the global is empty or shorter).
char IsFileReadOnly(int16_t handle) noexcept;
// The file layer's observer of opened files (SetFileOpenedObserver): marks the handle as it
// was really opened.
void MirrorReadOnlyMark(int16_t handle, bool readOnly) noexcept;

}  // namespace tarnwick
