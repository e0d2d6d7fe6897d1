// Parses and runs one script text in a host, reporting a script error as "NAME:LINE: message"
// on standard error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "embedding/embedded_host.h"
#include "script/interpreter.h"

namespace tarnwick::script {

// Exit status of a script run: 0 when it ran to its end, 2 after a script error, 3 when
// --bail stopped it at a failing engine call.
inline constexpr int kExitOk = 0;
inline constexpr int kExitCannotRead = 1;
inline constexpr int kExitScriptError = 2;
inline constexpr int kExitBail = 3;

struct RunOptions {
  bool bail = false;   // stop at the first engine call whose status is negative
  bool trace = false;  // every engine call on standard error
  bool echo = false;   // each top-level statement on standard output before its output
  bool plain = false;  // 'put' prints strings as they are
};

// Watches a run for the options: echoes statements, traces engine calls, stops at a failure.
class OptionsObserver : public RunObserver {
 public:
  OptionsObserver(EmbeddedHost& host, const RunOptions& options, std::string name)
      : host_(host), options_(options), name_(std::move(name)) {}
  void BeforeStatement(const Stmt& stmt) override;
  void AfterEngineCall(int line, const std::vector<Value>& args, const Value& result) override;

 private:
  EmbeddedHost& host_;
  RunOptions options_;
  std::string name_;
};

// The status a call left: gDBErrorFlag read as a code; false when it holds no number.
bool LastStatus(EmbeddedHost& host, int* code);
// What the host's engine says of status `code` that its last call left (common/status_meanings.h
// FailureLine).
std::string DescribeFailure(EmbeddedHost& host, int code);

// The whole text is parsed first; a syntax error anywhere is reported before anything runs.
int RunScriptText(EmbeddedHost& host, std::string_view source, const std::string& name,
                  const RunOptions& options = {});

}  // namespace tarnwick::script
