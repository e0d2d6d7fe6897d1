#include "script/runner.h"

#include <cstdio>
#include <cstdlib>

#include "common/status_meanings.h"
#include "script/parser.h"
#include "script/put_form.h"
#include "script/script_error.h"

namespace tarnwick::script {

namespace {

// The command number as the engine reads it: blanks, a sign, the digits up to the first other
// character.
long CommandNumber(const std::vector<Value>& args) {
  if (args.empty()) return 0;
  return std::strtol(args[0].Text().c_str(), nullptr, 10);
}

std::string CallText(const std::vector<Value>& args) {
  std::string text = "Tarnwick(";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) text += ", ";
    text += PutForm(args[i]);
  }
  return text + ")";
}

}  // namespace

bool LastStatus(EmbeddedHost& host, int* code) {
  return ParseStatus(host.GlobalText("gDBErrorFlag"), code);
}

std::string DescribeFailure(EmbeddedHost& host, int code) {
  return FailureLine(code, code < 0 ? host.Call(ErrorTextCall(code)) : std::string());
}

void OptionsObserver::BeforeStatement(const Stmt& stmt) {
  if (!options_.echo) return;
  std::string source = stmt.source;
  while (!source.empty() &&
         (source.back() == ' ' || source.back() == '\t' || source.back() == '\r'))
    source.pop_back();
  std::printf("%d> %s\n", stmt.line, source.c_str());
}

void OptionsObserver::AfterEngineCall(int line, const std::vector<Value>& args,
                                      const Value& result) {
  if (!options_.trace && !options_.bail) return;
  int code = 0;
  bool haveStatus = LastStatus(host_, &code);
  if (options_.trace) {
    std::string status =
        haveStatus ? DescribeFailure(host_, code) : PutForm(host_.Global("gDBErrorFlag"));
    std::fflush(stdout);
    std::fprintf(stderr, "%s:%d: %s answered %s, status %s\n", name_.c_str(), line,
                 CallText(args).c_str(), PutForm(result).c_str(), status.c_str());
  }
  if (options_.bail && haveStatus && code < 0) {
    ScriptError stop{line, "command " + std::to_string(CommandNumber(args)) + " answered " +
                               DescribeFailure(host_, code)};
    stop.bail = true;
    throw stop;
  }
}

int RunScriptText(EmbeddedHost& host, std::string_view source, const std::string& name,
                  const RunOptions& options) {
  try {
    Script script = ParseScript(source, host.messageTable());
    OptionsObserver observer(host, options, name);
    Interpreter interpreter(host, stdout, &observer);
    interpreter.SetPlain(options.plain);
    interpreter.Run(script);
    std::fflush(stdout);
    return kExitOk;
  } catch (const ScriptError& error) {
    // What the script printed before the error comes first.
    std::fflush(stdout);
    std::fprintf(stderr, "%s:%d: %s\n", name.c_str(), error.line, error.message.c_str());
    return error.bail ? kExitBail : kExitScriptError;
  }
}

}  // namespace tarnwick::script
