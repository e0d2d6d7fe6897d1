// Reading the arguments of a call. Positions count from 1 as the script wrote them:
// argument 1 is the command number, argument 2 the first parameter.
#pragma once

#include <cstdint>

#include "commands/engine_call.h"

namespace tarnwick {

// Number of arguments of the call, the command number included.
int16_t ArgumentCount(const EngineCall& call) noexcept;
// The argument's text (writable, NUL-terminated), or an empty text when the call has no such
// argument.
char* ArgumentText(EngineCall& call, int position) noexcept;
// The argument's length as the host gave it, NUL bytes inside the text included (0 when the
// call has no such argument).
int32_t ArgumentLength(const EngineCall& call, int position) noexcept;
// Blanks, an optional sign and decimal digits up to the first other character, wrapping
// modulo 2^32; a text without digits reads as 0. Octal and hexadecimal forms are not read:
// "010" is 10.
int32_t ParseLong(const char* text) noexcept;
int32_t ArgumentLong(EngineCall& call, int position) noexcept;
// ArgumentLong reduced to its low 16 bits.
int16_t ArgumentShort(EngineCall& call, int position) noexcept;

// "C": trailing blanks removed; "N": leading blanks removed; other types unchanged.
void TrimFieldText(char* text, char type) noexcept;

// A work buffer of the largest size that can be had, starting from 32,767 bytes (less 1,024 at
// a time while at least 2,048, then halving). nullptr when nothing can be had.
char* AllocLargestBuffer(int32_t* size) noexcept;

}  // namespace tarnwick
