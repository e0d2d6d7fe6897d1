/*
 * Walks the parsed statements of a script and carries them out against the host. Run takes the
 * top-level statements in order, RunStatement gets their values from Evaluate, which works through
 * nested operands, and RunBlock runs the bodies of ifs and loops. Variables are kept in the host's
 * globals rather than here. An error or an interrupt is thrown as a ScriptError and leaves every
 * nested block at once, while 'exit repeat' travels back as a Flow answer to the innermost loop.
 */
#include "script/interpreter.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "common/status_meanings.h"
#include "common/text_files.h"
#include "script/chunks.h"
#include "script/interrupt.h"
#include "script/put_form.h"
#include "script/script_error.h"
#include "script/value_ops.h"

namespace tarnwick::script {

namespace {

// Lists may hold lists; the depth is bounded so that printing and freeing them (both
// recursive) cannot run out of stack.
constexpr int kMaxListDepth = 100;

// A value that is no list has depth 0, [] has 1 and [1, [2]] has 2.
int ListDepth(const Value& value) {
  if (value.kind() != kHostList) return 0;
  int depth = 0;
  for (const Value& item : value.AsList())
    depth = std::max(depth, ListDepth(item));
  return depth + 1;
}

}  // namespace

void Interpreter::Run(const Script& script) {
  for (const Stmt& stmt : script) {
    // The observer hears of top-level statements only; those inside a block run through RunBlock
    // without this call.
    if (observer_ != nullptr) observer_->BeforeStatement(stmt);
    RunStatement(stmt);
  }
}

Interpreter::Flow Interpreter::RunBlock(const std::vector<Stmt>& block) {
  for (const Stmt& stmt : block) {
    // The rest of the block is skipped and the answer passed up, so an 'exit repeat' inside an
    // 'if' reaches the loop around it.
    if (RunStatement(stmt) == Flow::kExitRepeat) return Flow::kExitRepeat;
  }
  return Flow::kNext;
}

void Interpreter::CheckInterrupt(int line) {
  if (TakeInterrupt()) throw ScriptError{line, "interrupted"};
}

void Interpreter::Put(const Value& value) {
  std::string line;
  if (putPrinter_) {
    line = putPrinter_(value);
  } else if (plain_ && value.kind() == kHostString) {
    line = value.AsString();
    if (crAsLineBreak_) std::replace(line.begin(), line.end(), '\r', '\n');
  } else {
    line = (plain_ ? "" : "-- ") + PutForm(value);
  }
  line.push_back('\n');
  // Written by length, since a string may hold a zero byte, as from numToChar(0), where fputs
  // would stop.
  std::fwrite(line.data(), 1, line.size(), out_);
}

Interpreter::Flow Interpreter::RunStatement(const Stmt& stmt) {
  CheckInterrupt(stmt.line);
  switch (stmt.kind) {
    case StmtKind::kPut:
      Put(Evaluate(*stmt.expr));
      return Flow::kNext;
    case StmtKind::kAssign:
      Assign(stmt, Evaluate(*stmt.expr));
      return Flow::kNext;
    case StmtKind::kEvaluate:
      if (stmt.expr) Evaluate(*stmt.expr);
      return Flow::kNext;
    case StmtKind::kIf:
      return RunBlock(IsTrue(Evaluate(*stmt.expr)) ? stmt.body : stmt.elseBody);
    case StmtKind::kRepeatWith:
      RunRepeatWith(stmt);
      return Flow::kNext;
    case StmtKind::kRepeatWhile:
      while (IsTrue(Evaluate(*stmt.expr))) {
        // The exit is used up here: this loop answers kNext, so a loop around it goes on.
        if (RunBlock(stmt.body) == Flow::kExitRepeat) break;
        // An empty body never reaches the check in RunStatement, so without this one such a loop
        // could not be interrupted.
        CheckInterrupt(stmt.line);
      }
      return Flow::kNext;
    case StmtKind::kExitRepeat:
      return Flow::kExitRepeat;
  }
  return Flow::kNext;
}

void Interpreter::RunRepeatWith(const Stmt& stmt) {
  // Both bounds are read once, before the first turn; the loop counts on its own counter, so
  // a body that changes the variable does not change the number of turns.
  int64_t first =
      IntegerArgument(Evaluate(*stmt.expr), "the first value of 'repeat with'", stmt.line);
  int64_t last =
      IntegerArgument(Evaluate(*stmt.limit), "the last value of 'repeat with'", stmt.line);
  int64_t step = stmt.countDown ? -1 : 1;
  // The 64-bit counter can step past a last value of 2147483647, where a 32-bit one would
  // overflow. From 1 to 3 gives three turns and leaves the variable at 3, not 4, unless the body
  // sets it; counting up from 3 to 1 gives no turn and leaves the variable untouched.
  for (int64_t i = first; stmt.countDown ? i >= last : i <= last; i += step) {
    Assign(stmt, Value::Integer(static_cast<int32_t>(i)));
    if (RunBlock(stmt.body) == Flow::kExitRepeat) break;
    CheckInterrupt(stmt.line);
  }
}

void Interpreter::Assign(const Stmt& stmt, Value value) {
  // A negative symbol means the name has not been looked up yet. The answer is kept in the
  // statement, so later turns of a loop skip the lookup.
  if (stmt.symbol < 0) stmt.symbol = host_.SymbolOf(stmt.name.c_str());
  host_.SetGlobal(stmt.symbol, value.record());
}

Value Interpreter::ReadVariable(const Expr& expr) {
  if (expr.symbol < 0) expr.symbol = host_.SymbolOf(expr.name.c_str());
  Value value = Value::Adopt(host_.GlobalValue(expr.symbol));
  // The host answers a record of kind void for a global never set; scripts see plain VOID.
  if (value.kind() == kHostVoid) return Value();
  return value;
}

Value Interpreter::Evaluate(const Expr& expr) {
  switch (expr.kind) {
    case ExprKind::kLiteral:
      return expr.literal;
    case ExprKind::kVariable:
      return ReadVariable(expr);
    case ExprKind::kList: {
      std::vector<Value> items;
      items.reserve(expr.operands.size());
      for (const ExprPtr& operand : expr.operands) {
        items.push_back(Evaluate(*operand));
        // The new list is one level deeper than its deepest item: an item of depth 99 passes and
        // makes a list of depth 100, one of depth 100 is refused.
        if (ListDepth(items.back()) >= kMaxListDepth) {
          throw ScriptError{expr.line, "lists nested too deeply (more than " +
                                           std::to_string(kMaxListDepth) + " levels)"};
        }
      }
      return Value::List(std::move(items));
    }
    case ExprKind::kNegate:
      return Negate(Evaluate(*expr.operands[0]), expr.line);
    case ExprKind::kNot:
      return Value::Integer(IsTrue(Evaluate(*expr.operands[0])) ? 0 : 1);
    case ExprKind::kBinary:
      return EvaluateBinary(expr);
    case ExprKind::kCall:
      return EvaluateCall(expr);
    case ExprKind::kXtraCall:
      return EvaluateXtraCall(expr);
    case ExprKind::kNewXtra:
      return host_.NewInstance();
    case ExprKind::kIndex:
      return EvaluateIndex(expr);
    // Operand 0 is the position and operand 1 the text, evaluated in that order. A position
    // without a chunk gives "", unlike a list index, which throws.
    case ExprKind::kChunk: {
      int32_t n = IntegerArgument(Evaluate(*expr.operands[0]),
                                  std::string("the position of '") + ChunkName(expr.chunk) + "'",
                                  expr.line);
      std::string text = Evaluate(*expr.operands[1]).Text();
      return Value::String(ChunkOf(expr.chunk, n, text, ItemDelimiter()));
    }
    case ExprKind::kChunkCount: {
      std::string text = Evaluate(*expr.operands[0]).Text();
      return Value::Integer(static_cast<int32_t>(ChunkCount(expr.chunk, text, ItemDelimiter())));
    }
    case ExprKind::kItemDelimiter:
      return Value::String(std::string(1, ItemDelimiter()));
  }
  return Value();
}

// The first byte of the global itemDelimiter; a comma while it is unset or empty.
char Interpreter::ItemDelimiter() {
  std::string text = host_.GlobalText("itemDelimiter");
  return text.empty() ? ',' : text[0];
}

namespace {

// The answer refers into `value`, which the caller must keep alive while using it.
const std::vector<Value>& ListArgument(const Value& value, const std::string& what, int line) {
  if (value.kind() != kHostList) {
    throw ScriptError{line, DescribeValue(value) + " is not a list (in " + what + ")"};
  }
  return value.AsList();
}

const Value& ListItem(const Value& list, const Value& position, const std::string& what, int line) {
  const std::vector<Value>& items = ListArgument(list, what, line);
  int32_t n = IntegerArgument(position, what, line);
  // Positions count from 1, so 1 reads items[0]. The test for n < 1 comes before the cast, which
  // would turn -1 into a huge size.
  if (n < 1 || static_cast<size_t>(n) > items.size()) {
    throw ScriptError{line, "position " + std::to_string(n) + " is outside the list (it has " +
                                std::to_string(items.size()) + " item" +
                                (items.size() == 1 ? "" : "s") + ", in " + what + ")"};
  }
  return items[static_cast<size_t>(n - 1)];
}

}  // namespace

Value Interpreter::EvaluateIndex(const Expr& expr) {
  Value list = Evaluate(*expr.operands[0]);
  Value position = Evaluate(*expr.operands[1]);
  // ListItem answers a reference into `list`; returning a Value copies the item out before the
  // local list is gone.
  return ListItem(list, position, "'[ ]'", expr.line);
}

Value Interpreter::EvaluateBinary(const Expr& expr) {
  BinaryOp op = expr.op;
  // 'and' and 'or' stop at the first operand that decides the result, so a Tarnwick() call on
  // the right runs only when it matters.
  if (op == BinaryOp::kAnd) {
    if (!IsTrue(Evaluate(*expr.operands[0]))) return Value::Integer(0);
    return Value::Integer(IsTrue(Evaluate(*expr.operands[1])) ? 1 : 0);
  }
  if (op == BinaryOp::kOr) {
    if (IsTrue(Evaluate(*expr.operands[0]))) return Value::Integer(1);
    return Value::Integer(IsTrue(Evaluate(*expr.operands[1])) ? 1 : 0);
  }
  // Separate statements fix the order, left before right, which matters when both sides call the
  // engine.
  Value left = Evaluate(*expr.operands[0]);
  Value right = Evaluate(*expr.operands[1]);
  switch (op) {
    case BinaryOp::kConcat:
      return Value::String(left.Text() + right.Text());
    case BinaryOp::kConcatSpace:
      return Value::String(left.Text() + " " + right.Text());
    case BinaryOp::kEq:
    case BinaryOp::kNe:
    case BinaryOp::kLt:
    case BinaryOp::kGt:
    case BinaryOp::kLe:
    case BinaryOp::kGe:
      return Value::Integer(Compare(op, left, right) ? 1 : 0);
    default:
      return Arithmetic(op, left, right, expr.line);
  }
}

Value Interpreter::EvaluateCall(const Expr& expr) {
  std::vector<Value> args;
  args.reserve(expr.operands.size());
  for (const ExprPtr& operand : expr.operands)
    args.push_back(Evaluate(*operand));
  // The parser has checked the argument count against the table, so the cases below index args
  // without a test; errorText alone may have none.
  const Builtin& builtin = *expr.builtin;
  std::string context = std::string("'") + builtin.name + "'";
  switch (builtin.id) {
    case BuiltinId::kNumToChar: {
      int32_t code = IntegerArgument(args[0], context, expr.line);
      if (code < 0 || code > 255) {
        throw ScriptError{
            expr.line, "numToChar takes a code from 0 to 255 (got " + std::to_string(code) + ")"};
      }
      return Value::String(std::string(1, static_cast<char>(code)));
    }
    case BuiltinId::kCharToNum: {
      std::string text = args[0].Text();
      // The cast keeps high bytes positive: byte 200 answers 200, not -56 where char is signed.
      // Empty text answers 0, as a zero byte does.
      return Value::Integer(text.empty() ? 0 : static_cast<unsigned char>(text[0]));
    }
    case BuiltinId::kLength:
      return Value::Integer(static_cast<int32_t>(args[0].Text().size()));
    case BuiltinId::kString:
      return Value::String(args[0].Text());
    case BuiltinId::kInteger: {
      std::optional<Number> number = NumberOf(args[0]);
      if (!number) return Value();
      if (number->isInteger) return Value::Integer(number->integer);
      double rounded = std::round(number->real);
      // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. The test is written as a
      // negation so that NaN, which fails both comparisons, also ends as VOID instead of reaching
      // the cast.
      if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return Value();
      return Value::Integer(static_cast<int32_t>(rounded));
    }
    case BuiltinId::kFloat: {
      std::optional<Number> number = NumberOf(args[0]);
      if (!number) return Value();
      return Value::Float(number->AsReal());
    }
    case BuiltinId::kChars: {
      std::string text = args[0].Text();
      int64_t from = IntegerArgument(args[1], context, expr.line);
      int64_t to = IntegerArgument(args[2], context, expr.line);
      // Both ends are included and clamped to the text: for "hello", 2 to 4 takes substr(1, 3),
      // "ell", and 0 to 99 gives the whole text. Empty text makes `to` 0 and so answers "".
      if (from < 1) from = 1;
      if (to > static_cast<int64_t>(text.size())) to = static_cast<int64_t>(text.size());
      if (from > to) return Value::String("");
      return Value::String(
          text.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1)));
    }
    case BuiltinId::kGetAt:
      return ListItem(args[0], args[1], context, expr.line);
    case BuiltinId::kCount:
      return Value::Integer(static_cast<int32_t>(ListArgument(args[0], context, expr.line).size()));
    case BuiltinId::kAppend: {
      // The items are copied before the push, so another variable holding the same list keeps its
      // old length.
      std::vector<Value> items = ListArgument(args[0], context, expr.line);
      items.push_back(args[1]);
      if (ListDepth(args[1]) + 1 >= kMaxListDepth) {
        throw ScriptError{expr.line, "lists nested too deeply (more than " +
                                         std::to_string(kMaxListDepth) + " levels)"};
      }
      Value list = Value::List(std::move(items));
      // The list lives in a global when the argument names one: that global now holds the
      // longer list, as `append` changes the list it is given.
      const Expr& target = *expr.operands[0];
      // For any other argument, as in append([1], 2), nothing is stored and the longer list is
      // only the result.
      if (target.kind == ExprKind::kVariable) {
        if (target.symbol < 0) target.symbol = host_.SymbolOf(target.name.c_str());
        host_.SetGlobal(target.symbol, list.record());
      }
      return list;
    }
    case BuiltinId::kOffset: {
      std::string needle = args[0].Text();
      std::string haystack = args[1].Text();
      // find would report an empty needle at 0, which would answer 1. Otherwise positions count
      // from 1: "l" in "hello" is found at 2 and answers 3, and 0 means not found.
      if (needle.empty()) return Value::Integer(0);
      size_t at = haystack.find(needle);
      return Value::Integer(at == std::string::npos ? 0 : static_cast<int32_t>(at + 1));
    }
    case BuiltinId::kReadFile: {
      std::string bytes;
      // A failed read answers VOID, so a script can tell it from an empty file, which answers "".
      if (!ReadWholeFile(args[0].Text(), &bytes)) return Value();
      return Value::String(bytes);
    }
    case BuiltinId::kWriteFile:
      return Value::Integer(WriteWholeFile(args[0].Text(), args[1].Text()) ? 1 : 0);
    case BuiltinId::kErrorText: {
      // Without a code: the engine's own line for the status its last call left.
      if (args.empty()) return Value::String(host_.Call({"1003"}));
      int code = IntegerArgument(args[0], context, expr.line);
      return Value::String(std::string(StatusMeaning(code)));
    }
  }
  return Value();
}

// A handler of the plug-in's message table: a global handler runs on the host's own
// instance, a method on the object given as its first argument.
Value Interpreter::EvaluateXtraCall(const Expr& expr) {
  // Arguments are evaluated left to right before the handler is chosen, so calls nested in them
  // have run even when the object check below throws.
  std::vector<Value> args;
  args.reserve(expr.operands.size());
  for (const ExprPtr& operand : expr.operands)
    args.push_back(Evaluate(*operand));
  const MessageHandler& handler = *expr.handler;
  if (handler.global) {
    Value result = host_.CallHandler(handler.selector, args);
    // Called once the engine has answered, so the observer gets the evaluated arguments together
    // with the result.
    if (observer_ != nullptr) observer_->AfterEngineCall(expr.line, args, result);
    return result;
  }
  // Emptiness is tested first, as args[0] exists only after that.
  if (args.empty() || args[0].kind() != kHostObject) {
    const std::string& xtra = host_.messageTable().xtraName;
    throw ScriptError{expr.line,
                      handler.name + " needs a " + xtra + " object made by new(xtra \"" + xtra +
                          "\"), got " +
                          (args.empty() ? std::string("nothing") : DescribeValue(args[0]))};
  }
  // The object stays in args as the first entry, which is how the method's target is passed on.
  return host_.CallMethod(handler.selector, args);
}

}  // namespace tarnwick::script
