// One call of the Tarnwick handler as its host hands it over: its argument texts and its result
// text. The dispatcher wraps it in the call's EngineCall (engine_call.h); handlers reach their
// arguments and set their result through the functions of arguments.h and result.h.
#pragma once

#include <cstdint>

namespace tarnwick {

// At most this many arguments (the command number included) reach a command; extras are dropped.
inline constexpr int kMaxArguments = 16;

// Room inside the context for the arguments and the answer of a typical call, so that such a
// call allocates nothing.
inline constexpr int32_t kArgumentAreaSize = 512;
inline constexpr int32_t kResultAreaSize = 64;

struct CommandContext {
  // Number of arguments, the command number included.
  int16_t argCount = 0;
  // Argument i + 1 of the call: a NUL-terminated text in a writable buffer of its own with at
  // least one spare byte behind the terminator (commands upper-case or encipher in place).
  // The buffer is a zero-filled slice of argumentArea, or a block of its own (argOwned) when
  // the area has no room left for it. Only the first argCount entries of these three arrays
  // are set: every call fills them anew, so nothing beyond is cleared for it.
  char* args[kMaxArguments];
  // The length the host gave for argument i + 1: a text may hold NUL bytes before its end.
  int32_t argLength[kMaxArguments];
  bool argOwned[kMaxArguments];
  int32_t argumentAreaUsed = 0;
  char argumentArea[kArgumentAreaSize];
  // The answer of the call (nullptr until a command sets one): resultArea, or a block owned by
  // the context when longer.
  char* result = nullptr;
  int32_t resultLength = 0;
  int32_t resultCapacity = 0;
  char resultArea[kResultAreaSize];
  // What ArgumentText answers for an argument the call does not have.
  char emptyArgument[2];
};

// Runs one call: reads the command number from argument 1 and runs its handler between the
// restore and the save of the engine state, as the command table says.
void DispatchCommand(CommandContext* context) noexcept;

// Releases the context's result text.
void ReleaseResult(CommandContext* context) noexcept;

}  // namespace tarnwick
