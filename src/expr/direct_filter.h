// The record filter judged straight from the record's bytes, for the filters most often set:
// comparisons of character and numeric fields with constants (or with each other), joined by
// .AND., .OR. and .NOT. A number field is read as a real once, with no text in the work area
// between, and a text field is compared where it lies in the record.
//
// The answer is the evaluator's, record for record. That holds because only expressions none of
// whose parts can fail are taken: the operand types of every comparison are known from the
// table's fields, a number field's value (at most 49 characters read) always has a number text,
// and the values cannot outgrow the work area. With nothing able to fail, .AND. and .OR. may
// stop at their first deciding operand, and nothing is written to the work area at all. Every
// other expression is left to the evaluator (Usable() is false).
#pragma once

#include <cstdint>

#include "expr/expression.h"

namespace tarnwick {

class DirectFilter {
 public:
  // Reads the shape of `program` for records of the table it was compiled against. The table's
  // fields must stay as they are while the object is used (one engine call).
  explicit DirectFilter(const CompiledExpression* program) noexcept;

  bool Usable() const noexcept { return root_ >= 0; }
  // Whether the working record of the expression's table passes: what EvaluateOnWorkingRecord
  // gives, 1 for a logical true and 0 for a false. Only when Usable().
  int16_t Passes() const noexcept;

  static constexpr int kMaxNodes = 32;

 private:
  // A comparison's operand: a field of the table (the offset and length of its bytes in the
  // record) or a constant (its bytes in the compiled expression, its real when a number).
  struct Operand {
    bool isField;
    int16_t offset;
    int16_t length;
    const char* bytes;
    double real;
  };
  struct Node {
    uint8_t code;  // an operator of expression_codes.h
    bool numeric;  // a comparison of numbers rather than texts
    int8_t right;  // .AND., .OR.: the operands' nodes (.NOT.: `right` alone)
    int8_t left;
    Operand rightOperand;  // a comparison's operands
    Operand leftOperand;
  };

  // Reads the item at *code into a new node; its index, or -1 for a shape not taken. `at` is
  // where the evaluator would place its value in the work area, to keep every value inside it.
  int ReadItem(const uint8_t** code, int32_t at) noexcept;
  bool ReadOperand(const uint8_t** code, Operand* operand, char* type, int32_t* length) noexcept;
  bool Judge(int node, const char* record) const noexcept;
  double Real(const Operand& operand, const char* record) const noexcept;

  int16_t table_ = -1;
  int root_ = -1;
  int count_ = 0;
  Node nodes_[kMaxNodes];
};

}  // namespace tarnwick
