// The terminal side of the message window: reading a line (with libedit's editing, history and
// signal handling when the program was built with it) and turning Ctrl-C into an interrupt
// request (script/interrupt.h) instead of the end of the program. Everything that depends on the
// platform's terminal or signals is in terminal.cpp.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tarnwick::script {

enum class ReadResult {
  kLine,         // *line holds the line typed
  kInterrupted,  // Ctrl-C: the line typed so far is dropped
  kEnd,          // end of input (Ctrl-D)
};

// Sets up the terminal for the window: history, and Ctrl-C delivered as an interrupt request
// for as long as the window runs.
void OpenTerminal();
// Saves the history and gives Ctrl-C its usual effect back.
void CloseTerminal();

ReadResult ReadLine(const char* prompt, std::string* line);

// What Tab offers for line[start, end), the word before the cursor (window/completion.h).
// Without libedit there is no completion and the completer is never asked.
using Completer =
    std::function<std::vector<std::string>(const std::string& line, size_t start, size_t end)>;
void SetCompleter(Completer completer);

}  // namespace tarnwick::script
