#include "script/value_ops.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "script/put_form.h"
#include "script/script_error.h"

namespace tarnwick::script {

namespace {

// 32-bit wrapping without signed overflow: the arithmetic is done on 64 bits and the low 32
// bits are kept.
int32_t Wrap(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

const char* OperatorText(BinaryOp op) {
  switch (op) {
    case BinaryOp::kAdd:
      return "+";
    case BinaryOp::kSub:
      return "-";
    case BinaryOp::kMul:
      return "*";
    case BinaryOp::kDiv:
      return "/";
    case BinaryOp::kMod:
      return "mod";
    default:
      return "?";
  }
}

Number RequireNumber(const Value& value, const std::string& context, int line) {
  std::optional<Number> number = NumberOf(value);
  if (!number) {
    throw ScriptError{line, DescribeValue(value) + " is not a number (in " + context + ")"};
  }
  return *number;
}

int TextCompare(const std::string& a, const std::string& b) {
  // std::string compares bytes as unsigned chars, which is the byte order the contract wants.
  int result = a.compare(b);
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

bool Holds(BinaryOp op, int order) {
  switch (op) {
    case BinaryOp::kEq:
      return order == 0;
    case BinaryOp::kNe:
      return order != 0;
    case BinaryOp::kLt:
      return order < 0;
    case BinaryOp::kGt:
      return order > 0;
    case BinaryOp::kLe:
      return order <= 0;
    case BinaryOp::kGe:
      return order >= 0;
    default:
      return false;
  }
}

bool IsNumberKind(const Value& value) {
  return value.kind() == kHostInteger || value.kind() == kHostFloat;
}

}  // namespace

std::optional<Number> ParseNumberText(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
    ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
    --end;
  std::string_view body = text.substr(begin, end - begin);
  size_t i = 0;
  if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
  size_t digits = 0;
  bool isInteger = true;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9')
    ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    isInteger = false;
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9')
      ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    size_t j = i + 1;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    size_t expDigits = 0;
    while (j < body.size() && body[j] >= '0' && body[j] <= '9')
      ++j, ++expDigits;
    if (expDigits == 0) return std::nullopt;
    isInteger = false;
    i = j;
  }
  if (i != body.size()) return std::nullopt;
  std::string copy(body);
  Number number;
  if (isInteger) {
    errno = 0;
    long long value = std::strtoll(copy.c_str(), nullptr, 10);
    if (errno == 0 && value >= INT32_MIN && value <= INT32_MAX) {
      number.integer = static_cast<int32_t>(value);
      return number;
    }
  }
  number.isInteger = false;
  number.real = std::strtod(copy.c_str(), nullptr);
  return number;
}

std::optional<Number> NumberOf(const Value& value) {
  Number number;
  switch (value.kind()) {
    case kHostInteger:
      number.integer = value.AsInteger();
      return number;
    case kHostFloat:
      number.isInteger = false;
      number.real = value.AsFloat();
      return number;
    case kHostString:
      return ParseNumberText(value.AsString());
    default:
      return std::nullopt;
  }
}

bool IsTrue(const Value& value) {
  std::optional<Number> number = NumberOf(value);
  if (!number) return false;
  return number->isInteger ? number->integer != 0 : number->real != 0.0;
}

Value Arithmetic(BinaryOp op, const Value& left, const Value& right, int line) {
  std::string context = std::string("'") + OperatorText(op) + "'";
  Number a = RequireNumber(left, context, line);
  Number b = RequireNumber(right, context, line);
  bool divides = op == BinaryOp::kDiv || op == BinaryOp::kMod;
  if (divides && (b.isInteger ? b.integer == 0 : b.real == 0.0)) {
    throw ScriptError{line, op == BinaryOp::kDiv ? "division by zero" : "'mod' by zero"};
  }
  if (a.isInteger && b.isInteger) {
    int64_t x = a.integer;
    int64_t y = b.integer;
    switch (op) {
      case BinaryOp::kAdd:
        return Value::Integer(Wrap(x + y));
      case BinaryOp::kSub:
        return Value::Integer(Wrap(x - y));
      case BinaryOp::kMul:
        return Value::Integer(Wrap(x * y));
      case BinaryOp::kDiv:
        return Value::Integer(Wrap(x / y));  // truncates toward zero; INT32_MIN / -1 wraps
      case BinaryOp::kMod:
        return Value::Integer(Wrap(x % y));  // sign of the dividend
      default:
        break;
    }
  }
  double x = a.AsReal();
  double y = b.AsReal();
  switch (op) {
    case BinaryOp::kAdd:
      return Value::Float(x + y);
    case BinaryOp::kSub:
      return Value::Float(x - y);
    case BinaryOp::kMul:
      return Value::Float(x * y);
    case BinaryOp::kDiv:
      return Value::Float(x / y);
    case BinaryOp::kMod:
      return Value::Float(std::fmod(x, y));
    default:
      return Value();
  }
}

Value Negate(const Value& operand, int line) {
  Number a = RequireNumber(operand, "unary '-'", line);
  if (a.isInteger) return Value::Integer(Wrap(-static_cast<int64_t>(a.integer)));
  return Value::Float(-a.real);
}

bool Compare(BinaryOp op, const Value& left, const Value& right) {
  if (left.kind() == kHostString && right.kind() == kHostString) {
    return Holds(op, TextCompare(left.AsString(), right.AsString()));
  }
  // Numbers compare as numbers with each other and with strings that are wholly a number, so
  // that a result text such as Tarnwick(19) compares with 5 the way it reads.
  if (IsNumberKind(left) || IsNumberKind(right)) {
    std::optional<Number> a = NumberOf(left);
    std::optional<Number> b = NumberOf(right);
    if (a && b) {
      if (a->isInteger && b->isInteger) {
        int order = a->integer < b->integer ? -1 : (a->integer > b->integer ? 1 : 0);
        return Holds(op, order);
      }
      double x = a->AsReal();
      double y = b->AsReal();
      if (std::isnan(x) || std::isnan(y)) return op == BinaryOp::kNe;
      return Holds(op, x < y ? -1 : (x > y ? 1 : 0));
    }
  }
  return Holds(op, TextCompare(left.Text(), right.Text()));
}

int32_t IntegerArgument(const Value& value, const std::string& what, int line) {
  Number number = RequireNumber(value, what, line);
  if (number.isInteger) return number.integer;
  double rounded = std::round(number.real);
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {
    throw ScriptError{
        line, DescribeValue(value) + " is out of the 32-bit integer range (in " + what + ")"};
  }
  return static_cast<int32_t>(rounded);
}

std::string DescribeValue(const Value& value) {
  switch (value.kind()) {
    case kHostVoid:
      return "VOID";
    case kHostList:
      return "the list " + [&] {
        std::string form = PutForm(value);
        return form.size() > 40 ? form.substr(0, 37) + "..." : form;
      }();
    case kHostObject:
      return "a Tarnwick object";
    case kHostString: {
      std::string form = StringLiteralForm(value.AsString());
      if (form.size() > 40) form = form.substr(0, 37) + "...";
      return "the string " + form;
    }
    default:
      return PutForm(value);
  }
}

}  // namespace tarnwick::script
