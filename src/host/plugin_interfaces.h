// The interface objects of the engine's plug-in class: the scripting interface (Invoke) and
// the registration interface (Register). Each object has its own reference count, holds a
// reference to its owning instance while it lives, and is counted in the module's count of
// live interface objects, which decides whether the library may be unloaded.
#pragma once

#include <cstdint>

#include "tarnwick/plugin_kit.h"

namespace tarnwick {

// The message table stored at registration: the xtra's name, the four instance methods
// (selectors 0 to 3 in line order) and the global handler Tarnwick (selector 4).
inline constexpr char kMessageTable[] =
    "xtra Tarnwick\n"
    "new object me\n"
    "forget object me\n"
    "getv object me --> any\n"
    "setv object me, any object\n"
    "-- TWXtra --\n"
    "*Tarnwick * -- Tarnwick entry call\n";

// Create operations of the two interfaces: TW_OK and a new object with one reference, or
// TW_E_OUT_OF_MEMORY when the owner's allocator has no room.
TwResult CreateScriptingInterface(TwObject* outer, void** out) noexcept;
TwResult CreateRegistrationInterface(TwObject* outer, void** out) noexcept;

// Interface objects of this module that are still alive.
int32_t LiveInterfaceObjects() noexcept;

}  // namespace tarnwick
