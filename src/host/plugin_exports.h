// The five entry points that the engine's plug-in library exports to its host (names and
// types in tarnwick/plugin_kit.h). A program that has the engine linked in can also reach
// them directly, without loading the library.
#pragma once

#include "tarnwick/plugin_kit.h"

extern "C" {

TwResult TW_CALL DllGetClassForm(const TwGuid* classId, uint32_t* instanceSize,
                                 TwCreateInstanceFn* create, TwDestroyInstanceFn* destroy);
TwResult TW_CALL DllGetInterface(TwObject* outer, const TwGuid* classId, const TwGuid* iid,
                                 void** out);
TwResult TW_CALL DllGetClassInfo(TwAllocator* allocator, TwClassInfo** table);
TwResult TW_CALL DllCanUnloadNow(void);
TwResult TW_CALL DllGetClassObject(const TwGuid* classId, const TwGuid* iid, void** out);

}  // extern "C"
