// The interactive message window: one statement per line, blocks continued over several lines,
// errors printed without ending the session, dot commands (.help, .tables, .schema, .indexes,
// .read, .mode, .quit), the meaning of a failing status, and Ctrl-C that abandons the line or
// the running statement but never the session.
#pragma once

#include "embedding/embedded_host.h"
#include "script/runner.h"

namespace tarnwick::script {

// Starts the engine, then runs until the end of input or .quit; answers the exit status (0).
int RunMessageWindow(EmbeddedHost& host, const RunOptions& options);

}  // namespace tarnwick::script
