// Runs parsed statements against an embedded host. Every script variable is a host global of
// that host, the same table the engine reads and writes (gDBErrorFlag and the others).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "embedding/embedded_host.h"
#include "script/syntax_tree.h"

namespace tarnwick::script {

// What a run tells the program around it: each top-level statement before it runs, and each
// engine call after it answered. Either may throw ScriptError to end the run there.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void BeforeStatement(const Stmt& stmt) { (void)stmt; }
  virtual void AfterEngineCall(int line, const std::vector<Value>& args, const Value& result) {
    (void)line, (void)args, (void)result;
  }
};

class Interpreter {
 public:
  // 'put' lines go to `out`; `observer` (may be null) outlives the interpreter.
  Interpreter(EmbeddedHost& host, std::FILE* out, RunObserver* observer = nullptr)
      : host_(host), out_(out), observer_(observer) {}

  // Throws ScriptError at the first run-time error (the statements before it have run), and
  // at the first step after an interrupt was requested (see interrupt.h).
  void Run(const Script& script);

  // Plain output: 'put' prints strings as they are, without the "-- " and the literal form.
  // For a terminal, `crAsLineBreak` prints each CR as a line break (a CR alone would send the
  // cursor back over the line just printed).
  void SetPlain(bool plain, bool crAsLineBreak = false) {
    plain_ = plain;
    crAsLineBreak_ = crAsLineBreak;
  }
  // Another form for 'put': the printer answers the lines to write for a value (without the
  // last line end). Empty: the form SetPlain chose.
  using PutPrinter = std::function<std::string(const Value&)>;
  void SetPutPrinter(PutPrinter printer) { putPrinter_ = std::move(printer); }

 private:
  enum class Flow { kNext, kExitRepeat };

  Flow RunBlock(const std::vector<Stmt>& block);
  Flow RunStatement(const Stmt& stmt);
  void RunRepeatWith(const Stmt& stmt);
  Value Evaluate(const Expr& expr);
  Value EvaluateBinary(const Expr& expr);
  Value EvaluateCall(const Expr& expr);
  Value EvaluateXtraCall(const Expr& expr);
  Value EvaluateIndex(const Expr& expr);
  Value ReadVariable(const Expr& expr);
  void Assign(const Stmt& stmt, Value value);
  char ItemDelimiter();
  void Put(const Value& value);
  void CheckInterrupt(int line);

  EmbeddedHost& host_;
  std::FILE* out_;
  RunObserver* observer_;
  bool plain_ = false;
  bool crAsLineBreak_ = false;
  PutPrinter putPrinter_;
};

}  // namespace tarnwick::script
