// The parts of the embedded host that reach the engine linked into the same program. They are
// kept apart so that a program using only loaded plug-ins (the tarnwick program, the C
// interface) links no copy of the engine.
#include "embedding/embedded_host.h"
#include "host/plugin_instance.h"
#include "embedding/plugin_loader.h"

namespace tarnwick {

EmbeddedHost::EmbeddedHost() : EmbeddedHost(NoStart{}) {
  // The linked-in engine can fail to start only for want of memory; the host then answers
  // every call with VOID.
  std::string error;
  Start(InProcessPluginModule(), &error);
}

ScriptInstance* EmbeddedHost::instance() noexcept {
  TwObject* outer = handlerObject();
  // An instance made by a loaded library belongs to that library's copy of the engine.
  if (outer == nullptr || !linkedIn()) return nullptr;
  return ScriptInstanceOf(outer);
}

}  // namespace tarnwick
