// The byte codes of compiled expressions and of the compiler's operator stack.
//
// Items in prefix form, each a code byte followed by its own data and its operands' items:
//
//   logical constant      kTrue or kFalse
//   character constant    kText, length L (unsigned byte), L bytes (no NUL)
//   numeric constant      kNumber, length L, the numeral exactly as written
//   field reference       kField, 4-byte little-endian field reference (see below)
//   binary operator       code, the right operand's item, the left operand's item
//   .NOT.                 kNot, the operand's item
//   function call         code, argument count (byte), the arguments from last to first
#pragma once

#include <cstdint>

namespace tarnwick {

enum ItemCode : uint8_t {
  kTrue = 0,
  kFalse = 1,
  kText = 2,
  kNumber = 3,
  kAdd = 4,
  kSubtract = 5,
  kMultiply = 6,
  kDivide = 7,
  kPower = 8,
  kAnd = 9,
  kOr = 10,
  kNot = 11,
  kGreaterEqual = 12,
  kLessEqual = 13,
  kGreater = 14,
  kLess = 15,
  kEqual = 16,
  kNotEqual = 17,
  kContains = 18,
  kDateFunction = 19,
  kDtocFunction = 20,
  kCtodFunction = 21,
  kRecnoFunction = 22,
  kReccountFunction = 23,
  kTimeFunction = 24,
  kStrFunction = 25,
  kValFunction = 26,
  kSubstrFunction = 27,
  kIifFunction = 28,
  kDeletedFunction = 29,
  kDelFunction = 30,
  kUpperFunction = 31,
  kDtosFunction = 32,
  kField = 81,
  // Operator-stack entries only: an open parenthesis or argument list, and the empty stack.
  kOpenMarker = 253,
  kEmptyStack = 254,
};

inline constexpr uint8_t kFirstFunction = kDateFunction;
inline constexpr uint8_t kLastFunction = kDtosFunction;

// Field reference. A reference to the expression's own table holds the field's index (from 0)
// as it is. A qualified reference to another table (OTHER->FIELD) holds the index in the low
// 16 bits and that table's number + 1 in the high 16 bits, so that evaluation reads the named
// table's current record; field indexes never reach 2^16, so the two forms cannot meet.
inline constexpr int kQualifiedTableShift = 16;
inline constexpr int32_t kFieldIndexMask = 0xFFFF;

// Binding strength of an operator or stack entry; higher binds tighter. The markers bind
// less than every operator, so popping stops at them.
inline int Precedence(uint8_t code) {
  switch (code) {
    case kPower:
      return 9;
    case kMultiply:
    case kDivide:
      return 8;
    case kAdd:
    case kSubtract:
      return 7;
    case kGreaterEqual:
    case kLessEqual:
    case kGreater:
    case kLess:
    case kEqual:
    case kNotEqual:
    case kContains:
      return 6;
    case kNot:
      return 5;
    case kAnd:
      return 4;
    case kOr:
      return 3;
    case kOpenMarker:
      return 2;
    default:
      return 0;
  }
}

}  // namespace tarnwick
