// The compiler: a shunting-yard parse of the expression text straight into prefix code.
//
// During a compilation the 3,000-byte work area holds the operator stack in bytes 0 to 63
// (one byte per entry, growing down from offset 64) and the code in bytes 64 to 2,999, filled
// from the top down. Operands are emitted as soon as they are read and operators when their
// operands are complete, so items arrive in postfix order; each item is stored from its last
// byte to its first, which makes the finished area, read upward, the prefix form. Nothing is
// allocated but the final block, and every byte written is checked against its part of the
// area (-540).
#include <cstring>

#include "expr/expression.h"
#include "expr/expression_codes.h"
#include "expr/expression_scan.h"
#include "storage/block.h"
#include "storage/engine_variables.h"
#include "storage/slot_pool.h"
#include "table/field_access.h"
#include "table/table_lifecycle.h"

namespace tarnwick {

namespace {

constexpr int32_t kOperatorStackEnd = 64;  // the stack is empty when its top is here
constexpr int32_t kCodeAreaStart = 64;
constexpr size_t kMaxFieldName = 10;
constexpr size_t kMaxTextLength = 254;  // its length + 1 must fit one byte
constexpr size_t kMaxConstant = 255;
constexpr int16_t kMaxTableByte = 254;

struct Compiler {
  const char* text;
  size_t pos;
  uint8_t* area;
  int32_t stackTop;  // offset of the top entry
  int32_t codeTop;   // offset of the last byte emitted
  int16_t table;     // the table whose fields bare names are, -1 none
};

// Records `code` as the last error; always false.
bool CompileFails(int16_t code) {
  RecordError(code);
  return false;
}

// Records `code` with `words`, the `length` bytes at `start` quoted, and the expression.
bool CompileFailsOn(const Compiler& c, int16_t code, const char* words, size_t start,
                    size_t length) {
  RecordCause(code, words);
  AddCauseQuoted(c.text + start, static_cast<int32_t>(length));
  AddCauseWords(" in");
  AddCauseQuoted(c.text);
  return false;
}

// The operand at c.pos that cannot be read: up to a blank or an operator's character, one
// character at least; an empty operand at the end of the text says so.
bool UnrecognisedOperand(const Compiler& c) {
  const char* text = c.text;
  size_t end = c.pos;
  if (text[end] == 0) {
    RecordCause(kUnrecognisedOperand, "missing operand at the end of");
    AddCauseQuoted(text);
    return false;
  }
  do {
    ++end;
  } while (text[end] != 0 && text[end] != ' ' &&
           std::strchr("+-*/^()=<>#$,.", text[end]) == nullptr);
  return CompileFailsOn(c, kUnrecognisedOperand, "unrecognised operand", c.pos, end - c.pos);
}

bool Emit(Compiler& c, uint8_t byte) {
  if (c.codeTop <= kCodeAreaStart) return CompileFails(kExpressionTooLarge);
  c.area[--c.codeTop] = byte;
  return true;
}

// A constant item: code, length byte, the bytes.
bool EmitConstant(Compiler& c, uint8_t code, const char* bytes, size_t length) {
  if (length > kMaxConstant) return CompileFails(kExpressionTooLarge);
  if (static_cast<size_t>(c.codeTop - kCodeAreaStart) < length + 2) {
    return CompileFails(kExpressionTooLarge);
  }
  c.codeTop -= static_cast<int32_t>(length);
  std::memcpy(c.area + c.codeTop, bytes, length);
  return Emit(c, static_cast<uint8_t>(length)) && Emit(c, code);
}

bool EmitFieldReference(Compiler& c, int32_t reference) {
  auto bits = static_cast<uint32_t>(reference);
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!Emit(c, static_cast<uint8_t>(bits >> shift))) return false;
  }
  return Emit(c, kField);
}

uint8_t Top(const Compiler& c) {
  return c.stackTop == kOperatorStackEnd ? static_cast<uint8_t>(kEmptyStack) : c.area[c.stackTop];
}

bool Push(Compiler& c, uint8_t code) {
  if (c.stackTop == 0) return CompileFails(kExpressionTooLarge);  // a 65th entry
  c.area[--c.stackTop] = code;
  return true;
}

uint8_t Pop(Compiler& c) {
  return c.area[c.stackTop++];
}

bool ParseExpression(Compiler& c);

// The field of `length` bytes at `name` in table number `table` (-1: none), or -1.
int16_t FindFieldByRun(int16_t table, const char* name, size_t length) {
  if (length == 0 || length > kMaxFieldName || table < 0) return -1;
  char copy[kMaxFieldName + 1];
  std::memcpy(copy, name, length);
  copy[length] = 0;
  return FindTableField(TableAt(table), copy);
}

// TABLE->FIELD, the table name read and "->" directly after it.
bool ParseQualifiedField(Compiler& c, size_t nameEnd) {
  size_t nameLength = nameEnd - c.pos;
  if (nameLength > static_cast<size_t>(kMaxNameLength)) return CompileFails(kTableNotOpen);
  char name[kMaxNameLength + 1];
  std::memcpy(name, c.text + c.pos, nameLength);
  name[nameLength] = 0;
  int16_t table = FindOpenTable(name);
  if (table < 0) return CompileFailsOn(c, kTableNotOpen, "no open table", c.pos, nameLength);

  size_t fieldStart = nameEnd + 2;
  size_t fieldEnd = RunEnd(c.text, fieldStart, IsNameChar);
  int16_t field = FindFieldByRun(table, c.text + fieldStart, fieldEnd - fieldStart);
  // A qualified name that is no field of its table is no operand at all (rather than
  // something to be read again as a numeral or a quoted text after the "->").
  if (field < 0) {
    return CompileFailsOn(c, kUnrecognisedOperand, "unrecognised operand", c.pos, fieldEnd - c.pos);
  }
  c.pos = fieldEnd;
  int32_t reference = field;
  if (table != c.table) reference |= static_cast<int32_t>(table + 1) << kQualifiedTableShift;
  return EmitFieldReference(c, reference);
}

// NAME( arguments ), the name being the run [c.pos, nameEnd) and "(" at `open`.
bool ParseFunctionCall(Compiler& c, size_t nameEnd, size_t open) {
  uint8_t code = FindFunctionCode(c.text + c.pos, nameEnd - c.pos);
  if (code == 0)
    return CompileFailsOn(c, kUnknownFunction, "unknown function", c.pos, nameEnd - c.pos);
  c.pos = open + 1;
  if (!Push(c, kOpenMarker)) return false;
  int32_t count = 0;
  for (;;) {
    char next = c.text[c.pos];  // blanks are not skipped here: "F( )" has an empty operand
    if (next == 0) return CompileFails(kMissingParenthesis);
    if (next == ')') {
      ++c.pos;
      break;
    }
    if (!ParseExpression(c)) return false;
    if (++count > 255) return CompileFails(kExpressionTooLarge);
    c.pos = SkipBlanks(c.text, c.pos);
    if (c.text[c.pos] == ')') {
      ++c.pos;
      break;
    }
    if (c.text[c.pos] != ',') return CompileFails(kBadArgumentEnd);
    ++c.pos;
  }
  Pop(c);  // the marker: the arguments popped everything above it
  return Emit(c, static_cast<uint8_t>(count)) && Emit(c, code);
}

// One operand that is not a .NOT. (those are handled by ParseOperand).
bool ParsePlainOperand(Compiler& c) {
  const char* text = c.text;
  if (text[c.pos] == '(') {
    ++c.pos;
    if (!Push(c, kOpenMarker)) return false;
    if (!ParseExpression(c)) return false;
    c.pos = SkipBlanks(text, c.pos);
    if (text[c.pos] != ')') return CompileFails(kMissingParenthesis);
    ++c.pos;
    Pop(c);
    return true;
  }

  // A name: a function call, a qualified field, a field of the compiled table.
  size_t nameEnd = RunEnd(text, c.pos, IsNameChar);
  size_t afterBlanks = SkipBlanks(text, nameEnd);
  if (text[afterBlanks] == '(') return ParseFunctionCall(c, nameEnd, afterBlanks);
  if (nameEnd > c.pos && text[nameEnd] == '-' && text[nameEnd + 1] == '>') {
    return ParseQualifiedField(c, nameEnd);
  }
  int16_t field = FindFieldByRun(c.table, text + c.pos, nameEnd - c.pos);
  if (field >= 0) {
    c.pos = nameEnd;
    return EmitFieldReference(c, field);
  }

  const char first = text[c.pos];
  if (IsDigit(first) || first == '+' || first == '-') {
    // The numeral as written, "5-3" included; its value is read only at evaluation.
    size_t end = RunEnd(text, c.pos, IsNumeralChar);
    bool ok = EmitConstant(c, kNumber, text + c.pos, end - c.pos);
    c.pos = end;
    return ok;
  }
  if (first == '\'' || first == '"') {
    // No escapes: the constant runs to the next quote of the same kind.
    const char* close = std::strchr(text + c.pos + 1, first);
    if (close == nullptr) {
      return CompileFailsOn(c, kUnterminatedQuote, "no closing quote for", c.pos,
                            std::strlen(text + c.pos));
    }
    size_t start = c.pos + 1;
    size_t end = static_cast<size_t>(close - text);
    c.pos = end + 1;
    return EmitConstant(c, kText, text + start, end - start);
  }
  return UnrecognisedOperand(c);
}

// An operand. A .NOT. applies to the one operand that follows it; a run of them is counted
// rather than recursed into, so no length of text can exhaust the machine stack.
bool ParseOperand(Compiler& c) {
  size_t nots = 0;
  for (;;) {
    c.pos = SkipBlanks(c.text, c.pos);
    size_t length = 0;
    PointWord word =
        c.text[c.pos] == '.' ? MatchPointWord(c.text + c.pos, &length) : PointWord::kNone;
    if (word == PointWord::kNot) {
      c.pos += length;
      ++nots;
      continue;
    }
    bool ok;
    if (word == PointWord::kNone) {
      ok = ParsePlainOperand(c);  // a point that starts no word begins a name
    } else {
      c.pos += length;
      ok = Emit(c, word == PointWord::kTrue ? kTrue : kFalse);
    }
    if (!ok) return false;
    break;
  }
  for (; nots > 0; --nots) {
    if (!Emit(c, kNot)) return false;
  }
  return true;
}

// An expression up to a terminator (end of text, ")" or ","), which is left unread.
bool ParseExpression(Compiler& c) {
  if (!ParseOperand(c)) return false;
  for (;;) {
    uint8_t op = 0;
    switch (ScanOperator(c.text, &c.pos, &op)) {
      case OperatorScan::kUnknown:
        return CompileFails(kUnknownOperator);
      case OperatorScan::kTerminator:
        while (Top(c) != kOpenMarker && Top(c) != kEmptyStack) {
          if (!Emit(c, Pop(c))) return false;
        }
        return true;
      case OperatorScan::kOperator:
        break;
    }
    // .NOT. takes one operand; standing between two operands it would make code that reads
    // as something else, so it is refused there.
    if (op == kNot) return CompileFails(kUnknownOperator);
    // Equal precedence pops too: every binary operator associates to the left.
    while (Precedence(Top(c)) >= Precedence(op)) {
      if (!Emit(c, Pop(c))) return false;
    }
    if (!Push(c, op)) return false;
    if (!ParseOperand(c)) return false;
  }
}

}  // namespace

int16_t CompileExpression(const char* text, int16_t table, CompiledExpression** program) noexcept {
  if (engine.workAreaStart == nullptr) {
    RecordError(kFailed);
    return -1;
  }
  if (text == nullptr) text = "";
  Compiler c{text, 0, engine.workAreaStart, kOperatorStackEnd, kWorkAreaSize, table};
  if (!ParseExpression(c)) return -1;
  if (Top(c) != kEmptyStack) {
    RecordError(kOperatorsLeft);
    return -1;
  }
  size_t length = std::strlen(text);
  if (length > kMaxTextLength) {
    RecordError(kExpressionTooLarge);
    return -1;
  }
  if (!EmitConstant(c, kText, text, length + 1)) return -1;  // the text with its NUL
  if (table > kMaxTableByte) {
    RecordError(kTableNotOpen);
    return -1;
  }
  if (!Emit(c, static_cast<uint8_t>(static_cast<int8_t>(table)))) return -1;

  int16_t size = static_cast<int16_t>(kWorkAreaSize - c.codeTop);
  void* block = ZeroAlloc(size);
  if (block == nullptr) return -1;  // -900 recorded
  std::memcpy(block, c.area + c.codeTop, static_cast<size_t>(size));
  *program = static_cast<CompiledExpression*>(block);
  return size;
}

void ReleaseExpression(CompiledExpression* program) noexcept {
  FreeBlock(program);
}

}  // namespace tarnwick
