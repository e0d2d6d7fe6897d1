// The evaluator: walks the prefix code recursively, building values in place in the work area.
// Nothing is allocated and nothing parsed; fields are read by number from the record given.
#include <cstdio>
#include <cstring>

#include "expr/evaluation.h"
#include "expr/expression.h"
#include "expr/expression_codes.h"
#include "storage/engine_variables.h"
#include "table/table_lifecycle.h"
#include "util/number_text.h"

namespace tarnwick {

namespace {

// Compiled code nests no deeper than it has bytes; this only guards the machine stack.
constexpr int32_t kMaxDepth = kWorkAreaSize;
constexpr int32_t kDateLength = 8;

bool EvaluateConstant(Evaluation& e, char type, int32_t d, Value* v) {
  int32_t length = *e.code++;
  if (Room(d) < length) return EvaluationFails(kExpressionTooLarge);
  std::memcpy(e.area + d, e.code, static_cast<size_t>(length));
  e.code += length;
  *v = Value{type, d, length};
  return true;
}

bool EvaluateLogicalConstant(Evaluation& e, uint8_t code, int32_t d, Value* v) {
  // ".T." and ".F." are one-character texts, not logical values.
  if (Room(d) < 1) return EvaluationFails(kExpressionTooLarge);
  e.area[d] = code == kTrue ? 'T' : 'F';
  *v = Value{'C', d, 1};
  return true;
}

char LogicalFieldLetter(char c) {
  switch (c) {
    case 'y':
    case 'Y':
    case 't':
      return 'T';
    case 'n':
    case 'N':
    case 'f':
      return 'F';
    default:
      return c;
  }
}

// Field i of `record`, a record of `table`.
bool FieldValue(Evaluation& e, const TableSlot* table, const char* record, int32_t i, int32_t d,
                Value* v) {
  if (table == nullptr || i < 0 || i >= table->fieldCount) {
    // The table the expression was compiled for has fewer fields now.
    RecordCause(kUnrecognisedOperand, "the expression names a field the table does not have");
    return false;
  }
  const FieldDescriptor* field = &table->fields[i];
  const char* bytes = record + field->offset;
  const int32_t length = field->length;
  uint8_t* out = e.area + d;
  switch (field->type) {
    case 'C':
      if (Room(d) < length) return EvaluationFails(kExpressionTooLarge);
      std::memcpy(out, bytes, static_cast<size_t>(length));
      *v = Value{'C', d, length};
      return true;
    case 'D': {
      // Always eight characters, even from a foreign file whose date field is shorter.
      if (Room(d) < kDateLength) return EvaluationFails(kExpressionTooLarge);
      int32_t n = length < kDateLength ? length : kDateLength;
      std::memcpy(out, bytes, static_cast<size_t>(n));
      std::memset(out + n, ' ', static_cast<size_t>(kDateLength - n));
      *v = Value{'D', d, kDateLength};
      return true;
    }
    case 'L':
      if (Room(d) < 1) return EvaluationFails(kExpressionTooLarge);
      out[0] = static_cast<uint8_t>(LogicalFieldLetter(length > 0 ? bytes[0] : ' '));
      *v = Value{'C', d, 1};
      return true;
    case 'N':
      return WriteReal(e, d, FieldTextToReal(bytes, length), v);
    default: {
      // Memo fields (and types this engine does not know) have no value in an expression.
      RecordCause(kWrongType, "field");
      AddCauseQuoted(field->name, static_cast<int32_t>(strnlen(field->name, sizeof field->name)));
      char words[48];
      std::snprintf(words, sizeof words, " of type %c has no value in an expression", field->type);
      AddCauseWords(words);
      return false;
    }
  }
}

bool EvaluateField(Evaluation& e, int32_t d, Value* v) {
  uint32_t reference = 0;
  for (int k = 3; k >= 0; --k)
    reference = (reference << 8) | e.code[k];
  e.code += 4;
  const int32_t index = static_cast<int32_t>(reference & kFieldIndexMask);
  const uint32_t tableTag = reference >> kQualifiedTableShift;
  if (tableTag == 0) {
    return FieldValue(e, e.tableSlot, e.record, static_cast<int32_t>(reference), d, v);
  }
  // OTHER->FIELD reads the named table's working record.
  if (tableTag > static_cast<uint32_t>(INT16_MAX)) return EvaluationFails(kTableNotOpen);
  const auto other = static_cast<int16_t>(tableTag - 1);
  if (!TableIsOpen(other)) return EvaluationFails(kTableNotOpen);
  const TableSlot* table = TableAt(other);
  return FieldValue(e, table, WorkingRecord(table), index, d, v);
}

bool EvaluateCode(Evaluation& e, uint8_t code, int32_t d, Value* v) {
  switch (code) {
    case kTrue:
    case kFalse:
      return EvaluateLogicalConstant(e, code, d, v);
    case kText:
      return EvaluateConstant(e, 'C', d, v);
    case kNumber:
      return EvaluateConstant(e, 'N', d, v);
    case kField:
      return EvaluateField(e, d, v);
    default:
      if (code >= kAdd && code <= kContains) return EvaluateOperator(e, code, d, v);
      if (code >= kFirstFunction && code <= kLastFunction) return EvaluateFunction(e, code, d, v);
      // Only the compiler writes compiled code, so this is a damaged block.
      return EvaluationFails(kInternalError);
  }
}

}  // namespace

bool EvaluateItem(Evaluation& e, int32_t d, Value* v) {
  if (++e.depth > kMaxDepth) return EvaluationFails(kExpressionTooLarge);
  bool ok = EvaluateCode(e, *e.code++, d, v);
  --e.depth;
  return ok;
}

ExpressionValue EvaluateExpression(const CompiledExpression* program, int16_t table,
                                   const char* record) noexcept {
  if (program == nullptr) {
    RecordError(kNoExpression);
    return ExpressionValue{-1, 0, nullptr};
  }
  if (engine.workAreaStart == nullptr) {
    RecordError(kFailed);
    return ExpressionValue{-1, 0, nullptr};
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(program);
  char* start = reinterpret_cast<char*>(engine.workAreaStart);
  const TableSlot* slot = table >= 0 ? TableAt(table) : nullptr;
  // The code begins past the stored text.
  Evaluation e{bytes + 3 + bytes[2], engine.workAreaStart, 0, table, slot, record};
  Value v{};
  if (!EvaluateItem(e, 0, &v)) return ExpressionValue{-1, 0, start};
  if (v.length < kWorkAreaSize) start[v.length] = 0;
  return ExpressionValue{v.type, v.length, start};
}

ExpressionValue EvaluateOnWorkingRecord(const CompiledExpression* program) noexcept {
  if (program == nullptr) return EvaluateExpression(nullptr, -1, nullptr);
  const int16_t table = ExpressionTable(program);
  if (!TableIsOpen(table)) return EvaluateExpression(program, -1, nullptr);
  return EvaluateExpression(program, table, WorkingRecord(TableAt(table)));
}

int16_t ExpressionTable(const CompiledExpression* program) noexcept {
  return static_cast<int8_t>(reinterpret_cast<const uint8_t*>(program)[0]);
}

}  // namespace tarnwick
