// The interactive message window: one statement per line, blocks continued over several lines,
// errors printed without ending the session.
#pragma once

#include "embedding/embedded_host.h"

namespace tarnwick::script {

// Runs until the end of input; answers the exit status (0).
int RunMessageWindow(EmbeddedHost& host);

}  // namespace tarnwick::script
