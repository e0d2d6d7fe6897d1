// A script error: the line it belongs to and a message for the user. Errors end the run (exit
// status 2); in the message window they are printed and the window goes on.
#pragma once

#include <string>

namespace tarnwick::script {

struct ScriptError {
  int line = 0;
  std::string message;
  // The script ended inside a block (an 'if' or 'repeat' without its 'end'): the message window
  // reads more lines instead of reporting it.
  bool incomplete = false;
  // Not a fault of the script: --bail stopped it at a failing engine call (exit status 3).
  bool bail = false;
};

}  // namespace tarnwick::script
