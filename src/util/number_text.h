// Conversions between decimal texts and numbers: the engine's own reading of number texts
// (no exponent, no thousands separator), fixed-width number fields, and the number text form
// of computed reals ("%f": six decimals).
#pragma once

#include <cstdint>

namespace tarnwick {

// A NUL-terminated text read as a real (of any length); no number reads as 0.
double TextToReal(const char* text) noexcept;
// TextToReal of the first min(length, 49) characters.
double FieldTextToReal(const char* text, int32_t length) noexcept;
// A whole number from the first min(length, 127) characters, wrapping modulo 2^32.
int32_t FieldTextToInt(const char* text, int32_t length) noexcept;
// Exactly |width| characters at `destination` (no NUL): blank-filled for a positive width,
// zero-filled for a negative one, asterisks when the value does not fit.
void IntToFixedText(int32_t value, char* destination, int16_t width) noexcept;
// Room RealToFixedText needs: 128 characters and the NUL.
inline constexpr int kFixedTextSize = 129;
// |width| (at most 128) characters, right-aligned, asterisks when too long, NUL-terminated into
// `out` (kFixedTextSize bytes). Answers `out`.
const char* RealToFixedText(double value, int16_t width, int16_t decimals, char* out) noexcept;
// TextToReal of the number text form of `value`: the real an expression's computed number is
// read back as, found without writing the text for the values fields and sums hold.
double RealThroughNumberText(double value) noexcept;
// The number text form ("%f") of a real into `out` (room for `size` bytes); the length written,
// or -1 when it would not fit.
int32_t RealToNumberText(double value, char* out, int32_t size) noexcept;

}  // namespace tarnwick
