// The lexical side of the expression language: blanks, names, numerals, the operator words
// and the function names. The compiler (expression_compiler.cpp) builds on these.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick {

// Bytes 1 to 32 are blanks; bytes from 128 up are not.
inline bool IsBlank(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}
inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
// Names are runs of ASCII letters, digits, "\", "." and "_".
inline bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '\\' || c == '.' ||
         c == '_';
}
// A numeral is a run of digits, "+", "-" and "."; it starts with a digit, "+" or "-".
inline bool IsNumeralChar(char c) {
  return IsDigit(c) || c == '+' || c == '-' || c == '.';
}

size_t SkipBlanks(const char* text, size_t pos);
// End of the run of bytes from `pos` for which `inRun` holds.
size_t RunEnd(const char* text, size_t pos, bool (*inRun)(char));

// What stands where an operator may follow a complete operand.
enum class OperatorScan : uint8_t {
  kOperator,    // an operator, its code stored and its bytes consumed
  kTerminator,  // end of text, ")" or ",": nothing consumed
  kUnknown,     // no operator: -575
};
// Skips blanks, then reads an operator at `*pos`.
OperatorScan ScanOperator(const char* text, size_t* pos, uint8_t* code);

// The logical words that may start an operand with a point.
enum class PointWord : uint8_t { kNone, kTrue, kFalse, kNot };
// Matches ".TRUE.", ".FALSE.", ".T.", ".F." and ".NOT." (in this order, any letter case) at
// `text`; stores the matched word's length.
PointWord MatchPointWord(const char* text, size_t* length);

// The function code (19 to 32) of the name of `length` bytes, any letter case; 0 when it names
// no function.
uint8_t FindFunctionCode(const char* name, size_t length);

}  // namespace tarnwick
