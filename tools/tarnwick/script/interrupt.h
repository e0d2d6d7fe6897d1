// A request to stop the running statement (Ctrl-C in the message window). The signal side
// lives in window/terminal.cpp; the interpreter only polls the flag between steps, so this header
// stays free of any platform code.
#pragma once

namespace tarnwick::script {

// Sets the flag; safe to call from a signal handler.
void RequestInterrupt() noexcept;
// Answers whether a stop was requested and clears the request.
bool TakeInterrupt() noexcept;
// Clears a request left from before (a Ctrl-C typed at the prompt).
void ClearInterrupt() noexcept;

}  // namespace tarnwick::script
