// The result and status protocol shared by every command: one result text per call, and the
// status code as decimal text in the host global gDBErrorFlag.
#pragma once

#include <cstdint>

#include "commands/engine_call.h"

namespace tarnwick {

inline constexpr const char kErrorFlagGlobal[] = "gDBErrorFlag";

// Room for the decimal text of any 32-bit number with its sign and terminator.
inline constexpr int kNumberTextSize = 12;

// Decimal text of n ("-" for negatives, no "+", no fill); answers its length.
int NumberToText(int32_t n, char* out) noexcept;

// The result text becomes a copy of the text (replacing any earlier result of the call).
void SetResultText(EngineCall& call, const char* text) noexcept;
void SetResultText(EngineCall& call, const char* text, int32_t length) noexcept;
void SetResultNumber(EngineCall& call, int32_t n) noexcept;
// The result text becomes the `length` bytes of `block` (from AllocBytes, a zero byte after them
// within it), which the call owns from now on: a long answer is not copied.
void AdoptResultBlock(EngineCall& call, char* block, int32_t length) noexcept;
// gDBErrorFlag holds NumberToText(code) as a string afterwards.
void SetStatus(int16_t code) noexcept;
// Status and result from v: v itself when v >= 0, else the last error when it is negative,
// else -1.
void FinishCommand(EngineCall& call, int16_t v) noexcept;
// A handler refusing a call itself: result and status are the code.
void DirectError(EngineCall& call, int16_t code) noexcept;

}  // namespace tarnwick
