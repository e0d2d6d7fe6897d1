// The host layer's implementation of the commands' view of their host (commands/host_access.h):
// the script entry registers it before it dispatches a call.
#pragma once

#include "commands/host_access.h"

namespace tarnwick {

const HostAccess& HostLayerAccess() noexcept;

}  // namespace tarnwick
