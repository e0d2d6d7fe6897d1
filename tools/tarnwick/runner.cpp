/*
 * Parses a script text and runs it with 'put' going to standard output, one handler turning a
 * ScriptError from either step into a message and an exit status.
 */
#include "runner.h"

#include <cstdio>

#include "interpreter.h"
#include "parser.h"
#include "script_error.h"

namespace tarnwick::script {

int RunScriptText(EmbeddedHost& host, std::string_view source, const std::string& name) {
  try {
    Script script = ParseScript(source, host.messageTable());
    Interpreter(host, stdout).Run(script);
    std::fflush(stdout);
    return kExitOk;
  } catch (const ScriptError& error) {
    // What the script printed before the error comes first.
    std::fflush(stdout);
    std::fprintf(stderr, "%s:%d: %s\n", name.c_str(), error.line, error.message.c_str());
    return kExitScriptError;
  }
}

}  // namespace tarnwick::script
