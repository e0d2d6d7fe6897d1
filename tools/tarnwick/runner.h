// Parses and runs one script text in a host, reporting a script error as "NAME:LINE: message"
// on standard error.
#pragma once

#include <string>
#include <string_view>

#include "embedding/embedded_host.h"

namespace tarnwick::script {

// Exit status of a script run: 0 when it ran to its end, 2 after a script error.
inline constexpr int kExitOk = 0;
inline constexpr int kExitCannotRead = 1;
inline constexpr int kExitScriptError = 2;

// The whole text is parsed first; a syntax error anywhere is reported before anything runs.
int RunScriptText(EmbeddedHost& host, std::string_view source, const std::string& name);

}  // namespace tarnwick::script
