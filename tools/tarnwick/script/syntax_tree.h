// The parsed form of a .tws script: statements holding expression trees. A whole script is
// parsed before any of it runs, so that a syntax error anywhere stops it before it touches a
// file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "embedding/embedded_host.h"
#include "embedding/plugin_message_table.h"
#include "script/builtins.h"
#include "script/chunks.h"

namespace tarnwick::script {

enum class ExprKind {
  kLiteral,        // literal: a number, string or named constant
  kVariable,       // name: a host global
  kList,           // operands: the items
  kNegate,         // operands[0]
  kNot,            // operands[0]
  kBinary,         // op, operands[0] and [1]
  kCall,           // builtin, operands: the arguments
  kXtraCall,       // handler of the message table, operands: the arguments (the object first)
  kNewXtra,        // new(xtra "Tarnwick")
  kIndex,          // list[n]: operands[0] the list, [1] the position
  kChunk,          // chunk: operands[0] the position, [1] the text ("item 2 of s")
  kChunkCount,     // chunk: operands[0] the text ("the number of items in s")
  kItemDelimiter,  // the itemDelimiter
};

enum class BinaryOp {
  kOr,
  kAnd,
  kEq,
  kNe,
  kLt,
  kGt,
  kLe,
  kGe,
  kConcat,
  kConcatSpace,
  kAdd,
  kSub,
  kMul,
  kDiv,
  kMod
};

struct Expr {
  ExprKind kind = ExprKind::kLiteral;
  int line = 0;
  int depth = 1;  // height of the tree below and including this node
  Value literal;
  std::string name;                // variable name as written
  mutable HostSymbol symbol = -1;  // resolved on first use (symbols belong to the host)
  BinaryOp op = BinaryOp::kAdd;
  ChunkKind chunk = ChunkKind::kItem;
  const Builtin* builtin = nullptr;
  const MessageHandler* handler = nullptr;  // belongs to the host's message table
  std::vector<std::unique_ptr<Expr>> operands;
};

using ExprPtr = std::unique_ptr<Expr>;

enum class StmtKind { kPut, kAssign, kEvaluate, kIf, kRepeatWith, kRepeatWhile, kExitRepeat };

struct Stmt {
  StmtKind kind = StmtKind::kPut;
  int line = 0;
  std::string source;  // the line as written (for the echo of a run)
  std::string name;    // assigned variable, loop variable
  mutable HostSymbol symbol = -1;
  ExprPtr expr;            // the value, condition, or first bound
  ExprPtr limit;           // repeat with: the last bound
  bool countDown = false;  // repeat with ... down to ...
  std::vector<Stmt> body;
  std::vector<Stmt> elseBody;
};

using Script = std::vector<Stmt>;

}  // namespace tarnwick::script
