// Numbers as real tables hold them in N and F fields: right- or left-aligned, with or without a
// sign, ".5" and "5.", exponents ("1.111049E-01"), and a row of stars where a program had a
// number too wide for the field. One text per value, which JSON reads as a number and CSV
// shows as is.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::tool {

enum class NumberForm { kNumber, kBlank, kOverflow, kNotANumber };

// Reads the stored text of a number field; for kNumber, *number is the JSON number text (no
// blanks, no "+", a 0 before a leading ".", no "." at the end, no leading zeros).
NumberForm ReadNumberText(std::string_view stored, std::string* number);

// The shortest text that reads back as `value`; empty for infinities and NaN.
std::string RealText(double value);

}  // namespace tarnwick::tool
