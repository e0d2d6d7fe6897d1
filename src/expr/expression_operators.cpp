// The operators: arithmetic and concatenation, .AND., .OR., .NOT., and the comparisons.
// A binary operator evaluates its right operand at d and its left operand directly after it,
// then writes its result over both at d.
#include <algorithm>
#include <cmath>

#include "expr/evaluation.h"
#include "expr/expression_codes.h"
#include "storage/engine_variables.h"
#include "util/collation.h"

namespace tarnwick {

namespace {

// The operators' texts, by code from kAdd to kContains.
constexpr const char* kOperatorTexts[] = {"+",  "-",  "*", "/", "^", ".AND.", ".OR.", ".NOT.",
                                          ">=", "<=", ">", "<", "=", "#",     "$"};

const char* TypeName(char type) {
  switch (type) {
    case 'C':
      return "a text";
    case 'N':
      return "a number";
    case 'D':
      return "a date";
    case 'L':
      return "a logical value";
    default:
      return "nothing";
  }
}

// -550 naming the operator and the types of its operands (one for .NOT.); always false.
bool WrongTypes(uint8_t code, const Value& left, const Value* right) {
  RecordCause(kWrongType, "operator");
  if (code >= kAdd && code <= kContains) AddCauseQuoted(kOperatorTexts[code - kAdd]);
  AddCauseWords(" cannot take ");
  AddCauseWords(TypeName(left.type));
  if (right != nullptr) {
    AddCauseWords(" and ");
    AddCauseWords(TypeName(right->type));
  }
  return false;
}

bool Arithmetic(Evaluation& e, uint8_t code, int32_t d, const Value& left, const Value& right,
                Value* v) {
  const double a = ValueToReal(e, left);
  const double b = ValueToReal(e, right);
  double result = 0.0;
  switch (code) {
    case kAdd:
      result = a + b;
      break;
    case kSubtract:
      result = a - b;
      break;
    case kMultiply:
      result = a * b;
      break;
    case kDivide:
      // Nothing is divided by zero: the quotient is 0 and no error is reported, so that a
      // filter or key over records with zero divisors still runs.
      result = b == 0.0 ? 0.0 : a / b;
      break;
    default:
      result = std::pow(a, b);  // NaN or infinity are refused by WriteReal
      break;
  }
  return WriteReal(e, d, result, v);
}

// The operands lie side by side, right then left; the result is left then right, and with
// "-" the blanks that ended the left text go to the end of the result.
bool Concatenate(Evaluation& e, uint8_t code, int32_t d, const Value& left, const Value& right,
                 Value* v) {
  uint8_t* span = e.area + d;
  const int32_t total = right.length + left.length;
  std::rotate(span, span + right.length, span + total);
  if (code == kSubtract) {
    int32_t blanks = 0;
    while (blanks < left.length && span[left.length - 1 - blanks] == ' ')
      ++blanks;
    std::rotate(span + left.length - blanks, span + left.length, span + total);
  }
  *v = Value{'C', d, total};
  return true;
}

bool Contains(const Evaluation& e, const Value& left, const Value& right) {
  if (left.length == 0) return true;
  const char* needle = reinterpret_cast<const char*>(e.area + left.position);
  const char* haystack = reinterpret_cast<const char*>(e.area + right.position);
  for (int32_t i = 0; i <= right.length - left.length; ++i) {
    if (haystack[i] == needle[0] && CompareText(needle, haystack + i, left.length) == 0) {
      return true;
    }
  }
  return false;
}

// Negative, 0 or positive as left sorts before, with or after right.
int32_t Order(const Evaluation& e, const Value& left, const Value& right) {
  if (left.type == 'N') {
    const double a = ValueToReal(e, left);
    const double b = ValueToReal(e, right);
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  // Texts and dates compare over the shorter length only: "AB" = "ABC", "" equals anything.
  const int32_t n = std::min(left.length, right.length);
  return CompareText(reinterpret_cast<const char*>(e.area + left.position),
                     reinterpret_cast<const char*>(e.area + right.position), n);
}

bool Compare(Evaluation& e, uint8_t code, int32_t d, const Value& left, const Value& right,
             Value* v) {
  if (left.type != right.type || left.type == 'L') return WrongTypes(code, left, &right);
  if (code == kContains) {
    if (left.type != 'C') return WrongTypes(code, left, &right);
    return WriteLogical(e, d, Contains(e, left, right), v);
  }
  const int32_t c = Order(e, left, right);
  bool result = false;
  switch (code) {
    case kGreaterEqual:
      result = c >= 0;
      break;
    case kLessEqual:
      result = c <= 0;
      break;
    case kGreater:
      result = c > 0;
      break;
    case kLess:
      result = c < 0;
      break;
    case kEqual:
      result = c == 0;
      break;
    default:  // "#" and "<>"
      result = c != 0;
      break;
  }
  return WriteLogical(e, d, result, v);
}

}  // namespace

bool EvaluateOperator(Evaluation& e, uint8_t code, int32_t d, Value* v) {
  if (code == kNot) {
    Value operand;
    if (!EvaluateItem(e, d, &operand)) return false;
    if (operand.type != 'L') return WrongTypes(code, operand, nullptr);
    return WriteLogical(e, d, LogicalValue(e, operand) == 0, v);
  }
  Value right;
  Value left;
  if (!EvaluateItem(e, d, &right)) return false;
  if (!EvaluateItem(e, d + right.length, &left)) return false;

  switch (code) {
    case kAdd:
    case kSubtract:
    case kMultiply:
    case kDivide:
    case kPower:
      if (left.type != right.type) return WrongTypes(code, left, &right);
      if (left.type == 'N') return Arithmetic(e, code, d, left, right, v);
      if (left.type == 'C' && (code == kAdd || code == kSubtract)) {
        return Concatenate(e, code, d, left, right, v);
      }
      return WrongTypes(code, left, &right);
    case kAnd:
    case kOr: {
      // Both operands are always evaluated; both must be logical values.
      if (left.type != 'L' || right.type != 'L') return WrongTypes(code, left, &right);
      const bool a = LogicalValue(e, left) != 0;
      const bool b = LogicalValue(e, right) != 0;
      return WriteLogical(e, d, code == kAnd ? (a && b) : (a || b), v);
    }
    default:
      return Compare(e, code, d, left, right, v);
  }
}

}  // namespace tarnwick
