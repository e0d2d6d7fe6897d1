#include "expr/direct_filter.h"

#include <algorithm>
#include <cstring>

#include "expr/expression_codes.h"
#include "storage/engine_variables.h"
#include "storage/slot_pool.h"
#include "table/table_lifecycle.h"
#include "table/table_slot.h"
#include "util/collation.h"
#include "util/number_text.h"

namespace tarnwick {

namespace {

// The longest number text of a number field's value: a sign, the 49 characters FieldTextToReal
// reads as digits at most, a point and six decimals.
constexpr int32_t kFieldNumberText = 1 + 49 + 1 + 6;
constexpr int32_t kLogicalLength = 2;

bool IsComparison(uint8_t code) {
  return code >= kGreaterEqual && code <= kNotEqual;
}

bool Holds(int32_t order, uint8_t code) {
  switch (code) {
    case kGreaterEqual:
      return order >= 0;
    case kLessEqual:
      return order <= 0;
    case kGreater:
      return order > 0;
    case kLess:
      return order < 0;
    case kEqual:
      return order == 0;
    default:  // "#" and "<>"
      return order != 0;
  }
}

}  // namespace

DirectFilter::DirectFilter(const CompiledExpression* program) noexcept {
  if (program == nullptr || engine.workAreaStart == nullptr) return;
  table_ = ExpressionTable(program);
  if (!TableIsOpen(table_)) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(program);
  const uint8_t* code = bytes + 3 + bytes[2];  // past the stored text
  // Every item taken gives a logical value, the only kind that passes or fails a record.
  root_ = ReadItem(&code, 0);
}

int DirectFilter::ReadItem(const uint8_t** code, int32_t at) noexcept {
  if (count_ >= kMaxNodes || at + kLogicalLength > kWorkAreaSize) return -1;
  const int index = count_++;
  Node& node = nodes_[index];
  node = Node{};
  node.code = *(*code)++;
  if (node.code == kAnd || node.code == kOr) {
    // The right operand's value lies at `at` while the left one is worked out after it.
    node.right = static_cast<int8_t>(ReadItem(code, at));
    if (node.right < 0) return -1;
    node.left = static_cast<int8_t>(ReadItem(code, at + kLogicalLength));
    return node.left < 0 ? -1 : index;
  }
  if (node.code == kNot) {
    node.right = static_cast<int8_t>(ReadItem(code, at));
    return node.right < 0 ? -1 : index;
  }
  if (!IsComparison(node.code)) return -1;
  char rightType = 0;
  char leftType = 0;
  int32_t rightLength = 0;
  int32_t leftLength = 0;
  if (!ReadOperand(code, &node.rightOperand, &rightType, &rightLength)) return -1;
  if (!ReadOperand(code, &node.leftOperand, &leftType, &leftLength)) return -1;
  // The evaluator refuses operands of two types; here they are known before any record.
  if (leftType != rightType) return -1;
  if (at + rightLength + leftLength > kWorkAreaSize) return -1;
  node.numeric = leftType == 'N';
  return index;
}

bool DirectFilter::ReadOperand(const uint8_t** code, Operand* operand, char* type,
                               int32_t* length) noexcept {
  const uint8_t item = *(*code)++;
  if (item == kText || item == kNumber) {
    const uint8_t n = *(*code)++;
    operand->isField = false;
    operand->bytes = reinterpret_cast<const char*>(*code);
    operand->length = n;
    *code += n;
    *type = item == kText ? 'C' : 'N';
    *length = n;
    if (item == kNumber) {
      // As the evaluator reads a numeral from the work area: its characters, then a NUL.
      char text[256];
      std::memcpy(text, operand->bytes, n);
      text[n] = 0;
      operand->real = TextToReal(text);
    }
    return true;
  }
  if (item != kField) return false;
  uint32_t reference = 0;
  for (int k = 3; k >= 0; --k)
    reference = (reference << 8) | (*code)[k];
  *code += 4;
  // Fields of another table (OTHER->FIELD) come from its working record: the evaluator's.
  const TableSlot* table = TableAt(table_);
  if (reference >= static_cast<uint32_t>(table->fieldCount)) return false;
  const FieldDescriptor& field = table->fields[reference];
  if (field.type != 'C' && field.type != 'N') return false;
  operand->isField = true;
  operand->offset = field.offset;
  operand->length = field.length;
  *type = field.type;
  *length = field.type == 'N' ? kFieldNumberText : field.length;
  return true;
}

int16_t DirectFilter::Passes() const noexcept {
  return Judge(root_, WorkingRecord(TableAt(table_))) ? 1 : 0;
}

double DirectFilter::Real(const Operand& operand, const char* record) const noexcept {
  if (!operand.isField) return operand.real;
  // The evaluator writes the field's real as its number text and reads that back.
  return RealThroughNumberText(FieldTextToReal(record + operand.offset, operand.length));
}

bool DirectFilter::Judge(int index, const char* record) const noexcept {
  const Node& node = nodes_[index];
  switch (node.code) {
    case kAnd:
      return Judge(node.right, record) && Judge(node.left, record);
    case kOr:
      return Judge(node.right, record) || Judge(node.left, record);
    case kNot:
      return !Judge(node.right, record);
    default:
      break;
  }
  const Operand& left = node.leftOperand;
  const Operand& right = node.rightOperand;
  int32_t order = 0;
  if (node.numeric) {
    const double a = Real(left, record);
    const double b = Real(right, record);
    order = a < b ? -1 : (a > b ? 1 : 0);
  } else {
    // Texts compare over the shorter length, as the evaluator compares them.
    const char* a = left.isField ? record + left.offset : left.bytes;
    const char* b = right.isField ? record + right.offset : right.bytes;
    order = CompareText(a, b, std::min(left.length, right.length));
  }
  return Holds(order, node.code);
}

}  // namespace tarnwick
