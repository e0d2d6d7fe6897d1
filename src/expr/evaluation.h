// The evaluator's inner interface, shared by its files: values in the work area and the
// evaluation of one item.
//
// Every value is a type letter and a run of bytes at a position in the work area. An item is
// evaluated at a position d: its operands go to d and above, and its result overwrites them at
// d. Every write is checked against the room left above its position (-540).
#pragma once

#include <cstdint>

#include "storage/slot_pool.h"
#include "table/table_slot.h"

namespace tarnwick {

struct Value {
  char type;  // 'C', 'N', 'D', 'L'; 0 for an argument that is not there
  int32_t position;
  int32_t length;
};

struct Evaluation {
  const uint8_t* code;         // next byte of the compiled expression
  uint8_t* area;               // the work area
  int32_t depth;               // items being evaluated, a guard for the machine stack
  int16_t table;               // number of the record's table, -1 none
  const TableSlot* tableSlot;  // its slot (nullptr for none): no table opens during an evaluation
  const char* record;          // the record the bare field names read
};

// Bytes from position d to the end of the work area.
inline int32_t Room(int32_t d) {
  return kWorkAreaSize - d;
}

// Records `code` as the last error; always false.
bool EvaluationFails(int16_t code);

// Evaluates the item at e.code into position d.
bool EvaluateItem(Evaluation& e, int32_t d, Value* v);
// The operators (codes 4 to 18) and the functions (19 to 32), their code byte read.
bool EvaluateOperator(Evaluation& e, uint8_t code, int32_t d, Value* v);
bool EvaluateFunction(Evaluation& e, uint8_t code, int32_t d, Value* v);

// The real a numeric value's text denotes.
double ValueToReal(const Evaluation& e, const Value& value);
// `number` in the number text form ("%f") at d; -540 when it is not finite or its text would
// be longer than 255 characters or the room.
bool WriteReal(Evaluation& e, int32_t d, double number, Value* v);
// A logical value (16-bit 0 or 1) at d.
bool WriteLogical(Evaluation& e, int32_t d, bool flag, Value* v);
int16_t LogicalValue(const Evaluation& e, const Value& value);

}  // namespace tarnwick
