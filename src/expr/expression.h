// The expression language of index keys and the record filter: compiling an expression text
// once into a compact prefix code, and evaluating that code against the current record as
// often as needed without parsing again.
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

// Opaque: the bytes described above. Only the functions below look inside.
struct CompiledExpression;

// Compiles the NUL-terminated `text` against the current table. Answers the length of the
// compiled expression and stores its new block through `program`, or answers -1 with the
// status in the last error (500-590, -900) and stores nothing. The current table is the same
// afterwards whatever happened.
int16_t CompileExpression(const char* text, CompiledExpression** program) noexcept;

// Evaluates `program` against the current record of its table. Answers the start of the work
// area, where the value lies (followed by a NUL when it is shorter than the area); nullptr
// with -510 when there is no program. On failure the work-area start is still answered, the
// status is in the last error and LastResultType gives -1. The current table is the same
// afterwards whatever happened.
char* EvaluateExpression(const CompiledExpression* program) noexcept;

// Type letter of the last evaluation ('C', 'N', 'D', 'L'), or -1 when it failed.
int16_t LastResultType() noexcept;
// Length in bytes of the last evaluation's value (0 after a failure). A logical value is a
// native 16-bit integer of length 2.
int32_t LastResultLength() noexcept;

// Frees a compiled expression; nullptr is ignored.
void ReleaseExpression(CompiledExpression* program) noexcept;

}  // namespace tarnwick
