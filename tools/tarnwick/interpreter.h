// Runs parsed statements against an embedded host. Every script variable is a host global of
// that host, the same table the engine reads and writes (gDBErrorFlag and the others).
#pragma once

#include <cstdio>
#include <vector>

#include "embedding/embedded_host.h"
#include "syntax_tree.h"

namespace tarnwick::script {

class Interpreter {
 public:
  // 'put' lines go to `out`.
  Interpreter(EmbeddedHost& host, std::FILE* out) : host_(host), out_(out) {}

  // Throws ScriptError at the first run-time error (the statements before it have run).
  void Run(const Script& script);

 private:
  enum class Flow { kNext, kExitRepeat };

  Flow RunBlock(const std::vector<Stmt>& block);
  Flow RunStatement(const Stmt& stmt);
  void RunRepeatWith(const Stmt& stmt);
  Value Evaluate(const Expr& expr);
  Value EvaluateBinary(const Expr& expr);
  Value EvaluateCall(const Expr& expr);
  Value EvaluateXtraCall(const Expr& expr);
  Value ReadVariable(const Expr& expr);
  void Assign(const Stmt& stmt, Value value);

  EmbeddedHost& host_;
  std::FILE* out_;
};

}  // namespace tarnwick::script
