// What the script language does with values: reading them as numbers, truth, arithmetic and
// comparison. Arithmetic on 32-bit integers wraps instead of overflowing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "embedding/embedded_host.h"
#include "script/syntax_tree.h"

namespace tarnwick::script {

// A value read as a number: an integer or a float.
struct Number {
  bool isInteger = true;
  int32_t integer = 0;
  double real = 0.0;
  double AsReal() const { return isInteger ? static_cast<double>(integer) : real; }
};

// A text that is wholly a number (blanks around it allowed, as in number fields): an integer
// when it has no '.' or exponent and fits in 32 bits, a float otherwise.
std::optional<Number> ParseNumberText(std::string_view text);

// Integers and floats as they are, strings when wholly a number; nothing for anything else.
std::optional<Number> NumberOf(const Value& value);

// A non-zero number, or a string that is wholly a non-zero number.
bool IsTrue(const Value& value);

// Throws ScriptError (at `line`) for a division by zero or an operand that is no number.
Value Arithmetic(BinaryOp op, const Value& left, const Value& right, int line);
Value Negate(const Value& operand, int line);
// 1 or 0.
bool Compare(BinaryOp op, const Value& left, const Value& right);

// A number rounded to an integer (half away from zero); a script error when the value is no
// number or out of the 32-bit range. `what` names the value in the message.
int32_t IntegerArgument(const Value& value, const std::string& what, int line);

// A short description of a value for messages: its put form, cut when long.
std::string DescribeValue(const Value& value);

}  // namespace tarnwick::script
