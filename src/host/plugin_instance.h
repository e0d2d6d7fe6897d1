// Instance data of the engine's plug-in class and its create and destroy operations. The host
// allocates the data (zeroed, of kInstanceDataSize bytes) inside its outer instance; create
// requests the host's seven interfaces and builds the script entry's instance over the value
// and player services among them.
#pragma once

#include <cstdint>

#include "host/plugin_services.h"
#include "host/script_entry.h"
#include "tarnwick/plugin_kit.h"

namespace tarnwick {

// The host interfaces requested at creation, in request order.
inline constexpr int kHostInterfaceCount = TW_HOST_INTERFACE_COUNT;
inline const TwGuid* const kHostInterfaceIds[kHostInterfaceCount] = {
    &TW_IID_VALUE_SERVICES, &TW_IID_PLAYER_SERVICES, &TW_IID_RESERVED_1, &TW_IID_RESERVED_2,
    &TW_IID_RESERVED_3,     &TW_IID_RESERVED_4,      &TW_IID_RESERVED_5};
inline constexpr int kValueServicesSlot = 0;
inline constexpr int kPlayerServicesSlot = 1;

// Built in place by create inside the host's instance data and destroyed in place by destroy;
// the memory itself belongs to the host.
struct PluginInstance {
  PluginInstance(TwUnknown* const (&interfaces)[kHostInterfaceCount]) noexcept;

  TwUnknown* hostInterfaces[kHostInterfaceCount];  // empty where the host refused the request
  PluginServices services;
  ScriptInstance script;
};

inline constexpr uint32_t kInstanceDataSize = sizeof(PluginInstance);

extern "C" TwResult TW_CALL CreatePluginInstance(TwObject* object);
extern "C" void TW_CALL DestroyPluginInstance(TwObject* object);

// The script entry's instance inside an outer instance of this class (only meaningful for an
// object made by this very copy of the engine).
ScriptInstance* ScriptInstanceOf(TwObject* object) noexcept;

}  // namespace tarnwick
