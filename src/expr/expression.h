// The expression language of index keys and the record filter: compiling an expression text
// once into a compact prefix code, and evaluating that code against a record as often as
// needed without parsing again.
//
// A compiled expression is one block from ZeroAlloc, read from its first byte upward:
//
//   offset 0      table number the expression belongs to (signed 8-bit, -1 for none)
//   offset 1      2 (the character-constant code)
//   offset 2      N = length of the expression text + 1 (unsigned)
//   offset 3      the expression text and its NUL (N bytes)
//   offset 3 + N  the code: one item in prefix form (see expression_codes.h)
//
// Compiler and evaluator share the engine's 3,000-byte expression work area: a compilation
// uses it for its operator stack and code, an evaluation for its values. Whatever one leaves
// there is gone after the next compilation or evaluation.
#pragma once

#include <cstdint>

namespace tarnwick {

// Opaque: the bytes described above. Only the functions below and DirectFilter
// (expr/direct_filter.h) look inside.
struct CompiledExpression;

// Compiles the NUL-terminated `text` against table number `table` (-1: none), whose fields its
// bare names are; TABLE->FIELD names a field of another open table. Answers the length of the
// compiled expression and stores its new block through `program`, or answers -1 with the
// status in the last error (500-590, -900) and stores nothing.
int16_t CompileExpression(const char* text, int16_t table, CompiledExpression** program) noexcept;

// The table number an expression was compiled against (-1 for none).
int16_t ExpressionTable(const CompiledExpression* program) noexcept;

// What an evaluation gives: the type letter ('C', 'N', 'D', 'L'; -1 when it failed, the status
// then in the last error), the value's length in bytes (0 after a failure; a logical value is
// a native 16-bit integer of length 2), and where the value lies: the start of the work area,
// followed by a NUL when it is shorter than the area (nullptr only when there was no program
// or no work area).
struct ExpressionValue {
  int16_t type;
  int32_t length;
  char* text;
};

// Evaluates `program` on `record`, the bytes of a record of table number `table` (-1: none, and
// then no field can be read). RECNO() and RECCOUNT() answer for that table; DELETED() and DEL()
// read the deletion mark record[0]; TABLE->FIELD reads the working record of the table named.
// Neither the current table nor any record buffer changes. No program fails with -510.
ExpressionValue EvaluateExpression(const CompiledExpression* program, int16_t table,
                                   const char* record) noexcept;

// EvaluateExpression on the working record of the table the expression was compiled against,
// the way the record filter is judged; on no table once that table is closed (its fields are
// not to be read from whichever table took its number).
ExpressionValue EvaluateOnWorkingRecord(const CompiledExpression* program) noexcept;

// Frees a compiled expression; nullptr is ignored.
void ReleaseExpression(CompiledExpression* program) noexcept;

}  // namespace tarnwick
